// The data symbols of an image's ELF file (its executable or shared
// object): name, address and size from the symbol table, so that the
// measurement tool can name the variables it reads. The simulated images
// are linked at fixed addresses, so a symbol's value is where the variable
// lies while the image runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace meas {

struct ElfSymbol {
  uint64_t address = 0;
  uint64_t size = 0;
};

// The data objects of `path` by name; false with `error` set when the file
// is no 64-bit little-endian ELF file with a symbol table.
bool read_elf_symbols(const std::string& path, std::map<std::string, ElfSymbol>* out, std::string* error);

} // namespace meas

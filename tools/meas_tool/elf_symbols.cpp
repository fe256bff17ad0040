// Reads the symbol table of a 64-bit little-endian ELF file (see elf_symbols.h).
#include "elf_symbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace meas {

bool read_elf_symbols(const std::string& path, std::map<std::string, ElfSymbol>* out, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = path + ": cannot be read";
    return false;
  }
  const std::vector<char> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto fits = [&](uint64_t off, uint64_t n) { return off <= file.size() && n <= file.size() - off; };
  if (!fits(0, sizeof(Elf64_Ehdr)) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 || file[EI_CLASS] != ELFCLASS64 ||
      file[EI_DATA] != ELFDATA2LSB) {
    *error = path + ": not a 64-bit little-endian ELF file";
    return false;
  }
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || !fits(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr))) {
    *error = path + ": damaged section table";
    return false;
  }
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  std::memcpy(sections.data(), file.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  bool found = false;
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_type != SHT_SYMTAB || s.sh_link >= sections.size() || s.sh_entsize != sizeof(Elf64_Sym)) continue;
    const Elf64_Shdr& strtab = sections[s.sh_link];
    if (!fits(s.sh_offset, s.sh_size) || !fits(strtab.sh_offset, strtab.sh_size)) continue;
    found = true;
    for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= s.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, file.data() + s.sh_offset + at, sizeof sym);
      if (ELF64_ST_TYPE(sym.st_info) != STT_OBJECT || sym.st_name >= strtab.sh_size) continue;
      const char* name = file.data() + strtab.sh_offset + sym.st_name;
      const size_t len = strnlen(name, strtab.sh_size - sym.st_name);
      (*out)[std::string(name, len)] = ElfSymbol{sym.st_value, sym.st_size};
    }
  }
  if (!found) *error = path + ": no symbol table";
  return found;
}

} // namespace meas

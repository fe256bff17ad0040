// Object-pool compiler: turns the readable description of one pool part
// into the body of an ISO 11783-6 Object Pool Transfer message (function
// code 0x11 followed by the objects, each in its standard layout), and
// checks the description on the way (known types and attributes, values
// that fit their fields, unique identifiers, references that resolve to
// objects of the allowed types, only drawable objects placed as children).
// Host tool code: errors are thrown as PoolError with "file:line: ".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pool {

struct PoolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One reference an object makes to another object.
struct RefUse {
  std::string what;           // attribute or list name, for messages
  uint16_t target;            // referenced identifier
  std::vector<uint8_t> types; // allowed types of the target (empty: any)
  bool must_be_drawable = false;
};

struct CompiledObject {
  uint16_t id;
  uint8_t type;
  std::vector<uint8_t> bytes; // the whole record, identifier and type included
  std::vector<RefUse> refs;
  std::string where; // "file:line" of its description
};

// A name the firmware's code uses for an object: `symbol=NAME` on the
// object's line, or a `symbol ID NAME` line for an object of a part still to
// come (declared: no object is compiled for it).
struct Symbol {
  std::string name;
  uint16_t id;
  bool declared = false; // named by a `symbol` line, not on an object
  uint8_t type = 0xFF;   // the object's type (0xFF when declared)
  int key_code = -1;     // a key's or a button's key code
  std::string where;     // "file:line"
};

struct PoolPart {
  std::vector<CompiledObject> objects;
  std::vector<Symbol> symbols;
  const CompiledObject* find(uint16_t id) const;
};

// Parses a description. References are not resolved yet.
PoolPart parse_description(const std::string& text, const std::string& file);
// Resolves every reference of `part` in `part` itself and then in `others`
// (objects of the other parts loaded with it); throws on the first failure.
void check_references(const PoolPart& part, const std::vector<const PoolPart*>& others);
// 0x11 followed by every object in description order.
std::vector<uint8_t> transfer_bytes(const PoolPart& part);

// The C header of the names of `parts` (`#define NAME ID`, and for a key or
// a button also `#define NAME_CODE KEY_CODE`). Throws when a name stands for
// two objects, or a declared object is defined by one of the parts (its
// name then belongs on the object's line). `sources` says where they came
// from, for the header's banner.
std::string names_header(const std::vector<const PoolPart*>& parts, const std::string& sources);

// Reads a file whole; throws PoolError when it cannot.
std::string read_text_file(const std::string& path);

} // namespace pool

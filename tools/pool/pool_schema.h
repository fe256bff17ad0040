// Layouts of the virtual-terminal objects (ISO 11783-6, object pool
// versions 3 and 4, object types 0..39) as the pool compiler writes them:
// for each object type its keyword in a pool description and the ordered
// elements of its record after the object identifier and type byte
// (attributes, list counts and lists). Host tool code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace pool {

// What one element of an object record is.
enum class Kind : uint8_t {
  U8,     // unsigned, 1 byte
  U16,    // unsigned, 2 bytes
  U32,    // unsigned, 4 bytes
  I16,    // signed, 2 bytes
  I32,    // signed, 4 bytes
  F32,    // IEEE 754 single, 4 bytes
  Colour, // colour index, 1 byte
  Ref,    // object identifier, 2 bytes; `none` is 0xFFFF
  Text1,  // string with a 1-byte length before it (attributes `name` and `length`)
  Text2,  // string with a 2-byte length before it
  Count,  // number of entries of a list (1 or 2 bytes)
  List,   // the entries of a list
};

// Lists an object can hold, each written by its own description lines.
enum class ListKind : uint8_t {
  Children,   // `child ID X Y`: object, signed 16-bit x and y (6 bytes)
  Objects,    // `object ID`: object references (2 bytes)
  Items,      // `item ID`: list items (2 bytes)
  Macros,     // `macro EVENT ID`: event and macro identifier (2 bytes)
  Languages,  // `language xx`: two ASCII letters
  Points,     // `point X Y`: polygon points, unsigned 16-bit (4 bytes)
  RawData,    // `data HEX...`: bytes (picture data: 4-byte count)
  Commands,   // `command HEX...`: macro command bytes (2-byte count)
  ColourMap,  // `data HEX...`: colour indexes (2-byte count)
  CodePlanes, // `range PLANE FIRST LAST`: code planes with character ranges
};

constexpr int64_t kRequired = INT64_MIN; // no default: the description must give it

struct Element {
  Kind kind;
  const char* name;               // attribute name in a description (null for counts and lists)
  int64_t def;                    // default value (kRequired: must be given)
  ListKind list;                  // for Count, List and the text kinds' companion list
  uint8_t count_size;             // bytes of a Count
  std::vector<uint8_t> ref_types; // allowed object types of a Ref (empty: any type)
};

struct ObjectSchema {
  uint8_t type;
  const char* keyword;
  std::vector<Element> elements;
};

// The schema of every object type 0..39 in type order.
const std::vector<ObjectSchema>& object_schemas();
// By keyword or type; null when unknown.
const ObjectSchema* schema_by_keyword(const std::string& keyword);
const ObjectSchema* schema_by_type(uint8_t type);
// The keyword of a list line, and the list kind it feeds.
const char* list_keyword(ListKind k);
// Size in bytes of one entry of a list (0 for variable-size entries).
unsigned list_entry_size(ListKind k);

// Object types that are not drawn and therefore cannot be placed as a
// child of a mask, container, key, button, window or auxiliary object.
bool is_drawable(uint8_t type);

} // namespace pool

/*
 * Exposes the C# class source, linked in as a byte array with its size, as text trimmed of
 * surrounding white space.
 */
#include "printing/raw_printer_source.h"

#include <cstddef>

#include "common/text.h"

extern const unsigned char nuvro_raw_printer_source_cs[];
extern const std::size_t nuvro_raw_printer_source_cs_size;

namespace printing {

std::string_view raw_printer_source() {
  return common::trim_unicode_whitespace(
      std::string_view(reinterpret_cast<const char*>(nuvro_raw_printer_source_cs),
                       nuvro_raw_printer_source_cs_size));
}

}  // namespace printing

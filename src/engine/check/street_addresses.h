#pragma once
// Addresses of a party in one piece of text: a street address (a road, street or lane with its
// number, building, unit or room, from the province, city or district written before it), and
// the value behind an address label. Each address is one span, whatever places it names (an
// allowed city too). Plain text in; offsets in code points, end exclusive.
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::street_addresses {

struct AddressSpan {
  std::string value;  // the address, white space removed
  long long start = 0;
  long long end = 0;
  bool operator==(const AddressSpan&) const = default;
};

// Every address of the text, in text order, none overlapping: the value behind an address label
// ("地址：", "住  址:", "公司地址："), up to a comma, full stop, semicolon, a wide gap or the next
// label, when it reads as an address (it names a place, a street with its number, or a campus,
// park or building); and every street address standing elsewhere ("…路/街/巷/弄/大道 12号 3栋 2单元
// 501室"; a 道 only behind a place name), from the first place name of the run of text before it.
std::vector<AddressSpan> find_addresses(std::string_view text);

// The address that makes up the whole of `text` (a form's value cell beside or under its address
// label), or nothing.
std::vector<AddressSpan> address_value(std::string_view text);

// True when the text (trimmed) is a label unit that ends with an address label, a colon optional:
// at most 14 characters before the label and no sentence mark ("通讯地址：", "10.2成果交付地址").
bool ends_with_address_label(std::string_view text);

}  // namespace tessaly::street_addresses

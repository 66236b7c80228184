// Addresses in plain text: the value behind an address label and a street address with its number,
// each one span from its first place name on, also where the place is an allowed one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/check/anonymity_candidates.h"
#include "engine/check/street_addresses.h"

namespace tessaly::street_addresses {

void PrintTo(const AddressSpan& a, std::ostream* os) { *os << a.value << "|" << a.start << "-" << a.end; }

namespace {

TEST(StreetAddresses, LabelledAndStreetAddressesAreOneSpanEach) {
  struct Case {
    std::string text;
    std::vector<AddressSpan> expected;
  };
  const std::vector<Case> cases = {
      // Behind a label, up to the comma; the whole address, although it holds a district.
      {"地址：山东省济南市历下区泉城路88号，邮编250000", {{"山东省济南市历下区泉城路88号", 3, 18}}},
      // A spaced label and a gap before the next label.
      {"地    址：北京市海淀区中关村软件园  电话：010-1234567", {{"北京市海淀区中关村软件园", 7, 19}}},
      // A campus or building names no street.
      {"公司地址：北京市海淀区某某科技园", {{"北京市海淀区某某科技园", 5, 16}}},
      // Nothing between label and value, when the value begins with a place.
      {"10.2交付地址内蒙古自治区呼和浩特市某某小镇A-1区。", {{"内蒙古自治区呼和浩特市某某小镇A-1区", 8, 27}}},
      // A street address in running text, from its first place name; number, annex and room.
      {"网点坐落于成都市青羊区某某南街77号附一号的一楼", {{"成都市青羊区某某南街77号附一号", 5, 21}}},
      {"位于中山路100号3栋2单元501室。", {{"中山路100号3栋2单元501室", 2, 18}}},
      // A 道 only behind a place name; a stand-in or a word that is no address gives nothing.
      {"位于南京市玄武区某某道12号", {{"南京市玄武区某某道12号", 2, 14}}},
      {"进入通道3号门", {}},
      {"地址：详见附件", {}},
      {"地址：________", {}},
      {"本项目地址变更后另行通知", {}},
      // Where someone lives, and a place of one's own behind 地点; the work's place is none.
      {"现居住地：北京-丰台区", {{"北京-丰台区", 5, 11}}},
      {"地点：杭州市西湖区", {{"杭州市西湖区", 3, 9}}},
      {"项目地点：杭州市西湖区", {}},
      // The places of the writer's own life, by a place's name or its name without the level.
      {"在嘉定上学的我，每天坐地铁", {{"嘉定", 1, 3}}},
      {"本人来自湖南。", {{"湖南", 4, 6}}},
      {"我家住在西湖区，离学校很近", {{"西湖区", 4, 7}}},
      {"公司在杭州工作会议上发言", {}},
      {"我们在杭州市召开会议", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_addresses(c.text), c.expected);
  }
}

TEST(StreetAddresses, AValueCellBesideItsLabel) {
  EXPECT_TRUE(ends_with_address_label("通讯地址："));
  EXPECT_TRUE(ends_with_address_label("住  址"));
  EXPECT_FALSE(ends_with_address_label("地址变更"));
  EXPECT_TRUE(ends_with_address_label("地  点"));
  EXPECT_FALSE(ends_with_address_label("交货地点："));
  EXPECT_FALSE(ends_with_address_label("投标人：某某路桥有限公司，地址"));
  EXPECT_EQ(address_value(" 某某理工大学良乡校区 "), (std::vector<AddressSpan>{{"某某理工大学良乡校区", 1, 11}}));
  // The paragraph after a label that ends its own, closed by a full stop.
  EXPECT_EQ(address_value("内蒙古自治区呼和浩特市某某小镇A-1区。"),
            (std::vector<AddressSpan>{{"内蒙古自治区呼和浩特市某某小镇A-1区", 0, 19}}));
  EXPECT_EQ(address_value("见合同"), std::vector<AddressSpan>{});
  EXPECT_EQ(address_value("北京市海淀区，朝阳区"), std::vector<AddressSpan>{});
  // Through the candidates: the label cell and its value cell give one address candidate.
  const auto candidates = anonymity_candidates::extract_candidates_after_label("地址：", "北京市海淀区某某南大街5号");
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].kind(), anonymity_candidates::KIND_ADDRESS);
  EXPECT_EQ(candidates[0].value(), "北京市海淀区某某南大街5号");
}

}  // namespace
}  // namespace tessaly::street_addresses

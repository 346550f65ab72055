#include "formats/xml_element_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tesk {
namespace {

enum class Tag { other, a, b, c, d, e, f };

// Names that share their length and their first and last characters land in
// the same slot: each must still be found, and names near them must not.
constexpr XmlTagName<Tag> kNames[] = {
    {"Time", Tag::a}, {"Tame", Tag::b}, {"Trackpoint", Tag::c}, {"T", Tag::d}, {"Tt", Tag::e}, {"coord", Tag::f},
};
constexpr XmlTagTable kTable(kNames, Tag::other);

TEST(XmlTagTableTest, FindsEveryNameAndNothingElse) {
    for (const XmlTagName<Tag>& name : kNames) EXPECT_EQ(kTable.find(name.name), name.tag) << name.name;
    for (const char* miss : {"", "Tim", "Timex", "time", "Tome", "TrackPoint", "Trackpoints", "TT", "coor", "x"})
        EXPECT_EQ(kTable.find(miss), Tag::other) << miss;
}

TEST(XmlTagTableTest, LocalNameDropsThePrefix) {
    struct Case {
        const char* element;
        std::string local;
    };
    for (const Case& c : {Case{"gx:coord", "coord"}, Case{"coord", "coord"}, Case{"a:b:Time", "Time"},
                          Case{"gx:", ""}, Case{"", ""}})
        EXPECT_EQ(std::string(xml_local_name(c.element)), c.local) << c.element;
    EXPECT_EQ(kTable.find(xml_local_name("ns3:Tame")), Tag::b);
}

}  // namespace
}  // namespace tesk

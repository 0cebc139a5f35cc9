#include <gtest/gtest.h>

#include "BlankText.h"

namespace dodori {
namespace {

TEST(IsBlankText, OnlyWhatShowsNothing) {
  struct Case {
    const char* text;
    bool blank;
  };
  for (const Case& c : std::vector<Case>{
           {"", true},
           {"   ", true},
           {" \t\r\n", true},
           {"\xE3\x80\x80\xE3\x80\x80", true},  // ideographic spaces
           {" \xC2\xA0 ", true},                // a no-break space
           {" a ", false},
           {"你好", false},
           {"\xE3\x80", false},  // a cut ideographic space is not a space
           {"\xC2", false},
           {"`", false},
       })
    EXPECT_EQ(IsBlankText(c.text), c.blank) << c.text;
}

}  // namespace
}  // namespace dodori

#include "shell/sql/row_parts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/json_text.h"

namespace velmora {
namespace {

// What reached the page for each read, in the order the reads were made.
struct Reads {
  std::vector<std::optional<std::string>> texts;  // nullopt: no answer yet

  Reply next() {
    const std::size_t at = texts.size();
    texts.emplace_back();
    return Reply([this, at](Result<Json> answer) {
      if (!answer) {
        texts[at] = "refused: " + answer.error();
        return;
      }
      const auto& bytes = answer.value().get_binary();
      texts[at] = std::string(bytes.begin(), bytes.end());
    });
  }
};

TEST(RowPartsTest, ReadsTakeThePartsInOrderWhetherTheyWaitOrNot) {
  Reads reads;
  RowParts parts("7");
  parts.add("[1]", false);
  parts.read(reads.next());  // a part is ready: answered at once
  parts.read(reads.next());  // none yet: these two wait
  parts.read(reads.next());
  parts.read(reads.next());  // a third does not
  EXPECT_EQ(reads.texts[0], "7\n[1]");
  EXPECT_EQ(reads.texts[1], std::nullopt);
  EXPECT_EQ(reads.texts[2], std::nullopt);
  EXPECT_EQ(reads.texts[3], "refused: two reads of select 7 are already waiting");
  parts.add("[2]", false);
  EXPECT_EQ(reads.texts[1], "7\n[2]");
  EXPECT_EQ(reads.texts[2], std::nullopt);
  parts.add("[3]", false);
  EXPECT_EQ(reads.texts[2], "7\n[3]");
  parts.add("[4]", true);
  EXPECT_FALSE(parts.finished());
  parts.read(reads.next());
  EXPECT_EQ(reads.texts[4], "\n[4]");
  EXPECT_TRUE(parts.finished());
  parts.read(reads.next());
  EXPECT_EQ(reads.texts[5], "refused: no rows left to read for select 7");

  // The read waiting behind the one that takes the last part is refused.
  RowParts more("8");
  more.read(reads.next());
  more.read(reads.next());
  more.add("[1]", true);
  EXPECT_EQ(reads.texts[6], "\n[1]");
  EXPECT_EQ(reads.texts[7], "refused: no rows left to read for select 8");
  EXPECT_TRUE(more.finished());
}

TEST(RowPartsTest, AFailureOrADropEndsTheReading) {
  Reads reads;
  {
    RowParts parts("1");  // failed with parts unread: the next read gets the failure
    parts.add("[1]", false);
    parts.fail("disk I/O error");
    parts.read(reads.next());
    EXPECT_EQ(reads.texts.back(), "refused: disk I/O error");
    EXPECT_TRUE(parts.finished());
  }
  {
    RowParts parts("2");  // failed while two reads wait: the first is told
    parts.read(reads.next());
    parts.read(reads.next());
    parts.fail("disk I/O error");
    EXPECT_EQ(reads.texts[reads.texts.size() - 2], "refused: disk I/O error");
    EXPECT_EQ(reads.texts.back(), "refused: no rows left to read for select 2");
  }
  {
    RowParts parts("3");  // dropped while a read waits; later parts are let go
    parts.read(reads.next());
    parts.drop("database sqlite:a.db not loaded");
    EXPECT_EQ(reads.texts.back(), "refused: database sqlite:a.db not loaded");
    parts.add("[1]", true);
    parts.read(reads.next());
    EXPECT_EQ(reads.texts.back(), "refused: no rows left to read for select 3");
  }
}

TEST(RowPartsTest, PartsNobodyAsksForAreAbandonedOnlyAfterTheirTime) {
  Reads reads;  // outlives the read left waiting
  RowParts parts("4");
  const auto later = RowParts::Clock::now() + std::chrono::hours(1);
  EXPECT_FALSE(parts.abandoned(later));  // nothing made yet: the statement still runs
  parts.add("[1]", false);
  EXPECT_FALSE(parts.abandoned(RowParts::Clock::now() - std::chrono::hours(1)));
  EXPECT_TRUE(parts.abandoned(later));
  parts.read(reads.next());
  parts.read(reads.next());
  EXPECT_FALSE(parts.abandoned(later));  // a read waits for the next part
}

}  // namespace
}  // namespace velmora

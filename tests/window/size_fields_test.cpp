/*
 * Checks the size bounds 编辑框2 and 编辑框3 and the summary in 标签8, which is rewritten after each text
 * change as "lower - upper " in B, KB, MB or GB. Text set directly through setText never raises a
 * box, even for a lower bound above the upper one; typing a digit after a lone minus is refused
 * with text::kNegativeSize and resets only that field to "0".
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "window/form_texts.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

class SizeFieldsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window->initWindow({});
  }
  QLineEdit* lower() { return control<QLineEdit>("编辑框2"); }
  QLineEdit* upper() { return control<QLineEdit>("编辑框3"); }
  QString summary() { return control<QLabel>("标签8")->text(); }
};

TEST_F(SizeFieldsTest, SummaryShowsTheInitialBounds) {
  EXPECT_EQ(lower()->text(), QStringLiteral("0"));
  EXPECT_EQ(upper()->text(), QStringLiteral("9999999999"));
  // 9999999999 / 1073741824 is about 9.31, shown to one decimal as 9.3 GB.
  EXPECT_EQ(summary(), QStringLiteral("0 B - 9.3 GB "));
}

TEST_F(SizeFieldsTest, MinusAloneIsQuietThenADigitIsRefusedAndTheFieldReset) {
  // Keys reach the fields only when they are enabled, so the rule is switched on first.
  QTest::mouseClick(control<QCheckBox>("选择框1"), Qt::LeftButton);  // the fields take keys only when enabled
  for (const char* name : {"编辑框2", "编辑框3"}) {
    SCOPED_TRACE(name);
    QLineEdit* field = control<QLineEdit>(name);
    QLineEdit* other = field == lower() ? upper() : lower();
    const QString otherText = other->text();
    field->clear();
    // A lone "-" may still become a valid number, so no box is shown yet.
    QTest::keyClicks(field, QStringLiteral("-"));
    EXPECT_EQ(field->text(), QStringLiteral("-"));
    EXPECT_TRUE(dialogs.shown().empty());

    // The error box for "-5" is answered from the queue, so the acknowledgement is queued before
    // the key.
    dialogs.acknowledge();
    QTest::keyClicks(field, QStringLiteral("5"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Kind::Error);
    EXPECT_EQ(dialogs.shown()[0].text, text::kNegativeSize);
    EXPECT_EQ(field->text(), QStringLiteral("0"));
    EXPECT_EQ(other->text(), otherText);
    dialogs.clear();
  }
  EXPECT_EQ(summary(), QStringLiteral("0 B - 0 B "));
}

TEST_F(SizeFieldsTest, SummaryFollowsEveryAcceptedText) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // Units step up by 1024 with at most one decimal: 1048575 / 1024 is about 1023.999, which rounds
  // to 1024 KB and is not promoted to MB; fractions of a byte are dropped (12.9 gives 12 B) and
  // negative, empty or non-numeric text gives 0 B.
  const Case cases[] = {
      {"1023", "1023 B "},       {"1024", "1 KB "},   {"1536", "1.5 KB "},   {"1048575", "1024 KB "},
      {"1048576", "1 MB "},      {"1073741824", "1 GB "}, {"12.9", "12 B "}, {"-1e-8", "0 B "},
      {"", "0 B "},              {"abc", "0 B "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    upper()->setText(QString::fromUtf8(c.text));
    EXPECT_EQ(summary(), QStringLiteral("0 B - ") + QString::fromUtf8(c.shown));
    lower()->setText(QString::fromUtf8(c.text));
    EXPECT_EQ(summary(), QString::fromUtf8(c.shown) + QStringLiteral("- ") + QString::fromUtf8(c.shown));
    lower()->setText(QStringLiteral("0"));
  }
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(SizeFieldsTest, LowerAboveUpperIsShownAsTyped) {
  lower()->setText(QStringLiteral("2048"));
  upper()->setText(QStringLiteral("1024"));
  EXPECT_EQ(summary(), QStringLiteral("2 KB - 1 KB "));
  EXPECT_TRUE(dialogs.shown().empty());
}

}  // namespace
}  // namespace brevolt::testing

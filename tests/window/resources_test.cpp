// The files the window carries inside the program: its icon and its English texts.

#include <QFile>
#include <QIcon>

#include "window/language.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

using ResourcesTest = WindowTest;

TEST_F(ResourcesTest, IconAndEnglishTranslationAreCompiledIn) {
  // A static library's resources reach the program only when something pulls them in.
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/brevolt/brevolt-128.png")));
  EXPECT_TRUE(QFile::exists(QString::fromLatin1(kEnglishTranslation)));
  EXPECT_FALSE(window->windowIcon().pixmap(32, 32).isNull());
}

}  // namespace
}  // namespace brevolt::testing

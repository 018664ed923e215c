// The window's language: which one is chosen, that the English translation is complete
// and current with the sources, and what the window shows in each language.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>
#include <vector>

#include "support/temp_tree.h"
#include "window/form_texts.h"
#include "window/language.h"
#include "window/properties_text.h"
#include "window/status_bar.h"
#include "window_fixture.h"

namespace brevolt::testing {
namespace {

/** One entry of a Qt Linguist file. */
struct TsEntry {
  QString source;
  QString comment;  ///< the disambiguation; empty when none
  QString translation;
  bool unfinished = false;
};

/** The text of the current element; lupdate writes a CR as <byte value="xd"/>. */
QString elementText(QXmlStreamReader& xml) {
  QString text;
  int depth = 1;
  while (depth > 0 && !xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::Characters:
        text += xml.text();
        break;
      case QXmlStreamReader::StartElement:
        ++depth;
        if (xml.name() == QLatin1String("byte")) {
          // "xd": hexadecimal after the x
          const QString value = xml.attributes().value(QLatin1String("value")).toString();
          text += QChar(value.startsWith(QLatin1Char('x')) ? value.mid(1).toUInt(nullptr, 16) : value.toUInt());
        }
        break;
      case QXmlStreamReader::EndElement:
        --depth;
        break;
      default:
        break;
    }
  }
  return text;
}

std::vector<TsEntry> readTs(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QXmlStreamReader xml(&file);
  std::vector<TsEntry> entries;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("message")) entries.emplace_back();
    if (entries.empty()) continue;
    if (xml.name() == QLatin1String("source")) {
      entries.back().source = elementText(xml);
    } else if (xml.name() == QLatin1String("comment")) {
      entries.back().comment = elementText(xml);
    } else if (xml.name() == QLatin1String("translation")) {
      entries.back().unfinished = !xml.attributes().value(QLatin1String("type")).isEmpty();
      entries.back().translation = elementText(xml);
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return entries;
}

QString shippedTs() { return QString::fromUtf8(BREVOLT_TS_FILE); }

QSet<QString> keysOf(const std::vector<TsEntry>& entries) {
  QSet<QString> keys;
  for (const TsEntry& e : entries) keys.insert(e.source + QLatin1Char('|') + e.comment);
  return keys;
}

QSet<QString> sourcesOf(const std::vector<TsEntry>& entries) {
  QSet<QString> sources;
  for (const TsEntry& e : entries) sources.insert(e.source);
  return sources;
}

bool hasHan(const QString& text) {
  static const QRegularExpression han(QStringLiteral("\\p{Han}"));
  return text.contains(han);
}

QString translate(const TsEntry& e) {
  const QByteArray source = e.source.toUtf8();
  const QByteArray comment = e.comment.toUtf8();
  return QCoreApplication::translate(text::kContext, source.constData(), e.comment.isEmpty() ? nullptr : comment.constData());
}

/** Qt's own text for the Cancel button of its boxes, in the installed language. */
QString qtCancelText() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }

TEST(LanguageChoice, OverrideFirstThenTheFirstUiLanguage) {
  const struct {
    const char* override;
    QStringList uiLanguages;
    UiLanguage expected;
  } cases[] = {
      {"", {"C"}, UiLanguage::Chinese},
      {"", {}, UiLanguage::Chinese},
      {"", {"zh-CN", "zh-Hans-CN", "zh"}, UiLanguage::Chinese},
      {"", {"en-US", "en-Latn-US", "en"}, UiLanguage::English},
      {"", {"en-GB", "en-Latn-GB"}, UiLanguage::English},
      {"", {"de-DE", "de-Latn-DE", "de"}, UiLanguage::English},  // English for every other language
      {"", {"fr-FR"}, UiLanguage::English},
      {"", {"ja-JP"}, UiLanguage::English},
      {"", {"POSIX"}, UiLanguage::Chinese},
      {"", {"C.UTF-8"}, UiLanguage::Chinese},
      {"", {"zh-TW", "zh-Hant-TW"}, UiLanguage::Chinese},
      {"", {"zh-Hans-SG"}, UiLanguage::Chinese},
      {"", {"de", "zh-CN"}, UiLanguage::English},  // only the first counts
      {"", {"zh-CN", "en-US"}, UiLanguage::Chinese},
      {"en", {"zh-CN"}, UiLanguage::English},
      {"en", {"C"}, UiLanguage::English},
      {"zh", {"en-US"}, UiLanguage::Chinese},
      {"fr", {"en-US"}, UiLanguage::English},  // an unknown override is ignored
      {"EN", {"C"}, UiLanguage::Chinese},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseLanguage(QString::fromLatin1(c.override), c.uiLanguages), c.expected)
        << "BREVOLT_LANG=" << c.override << " ui=" << c.uiLanguages.join(QLatin1Char(',')).toStdString();
  }
  // The C locale of the test run: its first UI language is "C".
  EXPECT_EQ(chooseLanguage(QString(), QLocale::c().uiLanguages()), UiLanguage::Chinese);
}

TEST(LanguageChoice, BrevoltLangInTheEnvironmentOverridesTheDesktop) {
  const QByteArray before = qgetenv("BREVOLT_LANG");
  const bool wasSet = qEnvironmentVariableIsSet("BREVOLT_LANG");
  qputenv("BREVOLT_LANG", "en");
  EXPECT_EQ(chooseLanguage(), UiLanguage::English);
  qputenv("BREVOLT_LANG", "zh");
  EXPECT_EQ(chooseLanguage(), UiLanguage::Chinese);
  if (wasSet) {
    qputenv("BREVOLT_LANG", before);
  } else {
    qunsetenv("BREVOLT_LANG");
  }
}

TEST(EnglishTranslation, EveryEntryIsTranslatedAndTheProgramServesIt) {
  const std::vector<TsEntry> entries = readTs(shippedTs());
  ASSERT_GT(entries.size(), 100u);
  const InstalledLanguage english(UiLanguage::English);
  ASSERT_TRUE(english.loaded());
  for (const TsEntry& e : entries) {
    SCOPED_TRACE(e.source.toStdString());
    EXPECT_FALSE(e.unfinished);
    EXPECT_FALSE(e.translation.isEmpty());
    EXPECT_FALSE(hasHan(e.translation)) << e.translation.toStdString();
    // A box's text keeps the two blanks that end it, as the original's boxes look.
    if (e.source.endsWith(QStringLiteral("  "))) {
      EXPECT_TRUE(e.translation.endsWith(QStringLiteral("  ")));
    }
    EXPECT_EQ(translate(e), e.translation);
  }
  EXPECT_EQ(qtCancelText(), QStringLiteral("Cancel"));  // Qt's own boxes stay English
}

/** String literals holding Chinese outside a translation mark, other than form names. */
QStringList untranslatedLiterals(const QString& sourceDir) {
  static const QRegularExpression comments(QStringLiteral("/\\*.*?\\*/|(?<![:\"])//[^\\n]*"),
                                           QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression literal(QStringLiteral("(u8|u)?\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
  static const QRegularExpression marked(QStringLiteral("QT_TRANSLATE_NOOP3?\\(\\s*\"Brevolt\",\\s*$"));
  static const QRegularExpression formName(QStringLiteral(
      "^(窗口|菜单|(高级选择夹|状态条|分组框|单选框|标签|编辑框|按钮|选择框|组合框|超级列表框|超级链接框|日期框)\\d+(_\\d+|_%1)?)$"));
  QStringList found;
  for (const char* folder : {"src/window", "src/app"}) {
    QDirIterator files(sourceDir + QLatin1Char('/') + QLatin1String(folder), {"*.h", "*.cpp"}, QDir::Files);
    while (files.hasNext()) {
      const QString path = files.next();
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QString code = QString::fromUtf8(file.readAll()).replace(comments, QString());
      for (auto it = literal.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString value = m.captured(2);
        if (!hasHan(value) || formName.match(value).hasMatch()) continue;
        if (marked.match(code.left(m.capturedStart())).hasMatch()) continue;
        found << QFileInfo(path).fileName() + QLatin1String(": \"") + value + QLatin1Char('"');
      }
    }
  }
  return found;
}

TEST(EnglishTranslation, CoversEveryTextOfTheSources) {
  const QString sourceDir = QString::fromUtf8(BREVOLT_SOURCE_DIR);
  EXPECT_EQ(untranslatedLiterals(sourceDir), QStringList()) << "Chinese texts that bypass the translation";

  // The file lupdate makes from today's sources holds the same entries as the shipped one.
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString fresh = scratch.filePath(QStringLiteral("fresh_en.ts"));
  QProcess lupdate;
  lupdate.start(QString::fromUtf8(BREVOLT_LUPDATE),
                {QStringLiteral("-silent"), QStringLiteral("-no-obsolete"), QStringLiteral("-locations"), QStringLiteral("none"),
                 sourceDir + QStringLiteral("/src/window"),
                 QStringLiteral("-ts"), fresh});
  ASSERT_TRUE(lupdate.waitForFinished(120000)) << lupdate.errorString().toStdString();
  ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();
  const QSet<QString> current = keysOf(readTs(fresh));
  const QSet<QString> shipped = keysOf(readTs(shippedTs()));
  EXPECT_EQ(QStringList(current.values()).size(), current.size());
  EXPECT_TRUE(QSet<QString>(current).subtract(shipped).isEmpty())
      << "not in the .ts: " << QStringList(QSet<QString>(current).subtract(shipped).values()).join(QLatin1String(" / ")).toStdString();
  EXPECT_TRUE(QSet<QString>(shipped).subtract(current).isEmpty())
      << "no longer in the sources: " << QStringList(QSet<QString>(shipped).subtract(current).values()).join(QLatin1String(" / ")).toStdString();
}

/** A window built under a language installed beforehand, as the program does. */
class LanguageWindowTest : public WindowTest {
 protected:
  void build(UiLanguage language) {
    window.reset();
    installed = std::make_unique<InstalledLanguage>(language);
    window = std::make_unique<MainWindow>(dialogs);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->initWindow({});
  }
  void TearDown() override {
    WindowTest::TearDown();
    installed.reset();
  }

  /** Every caption the window shows: buttons, pages, status panes, menu, selector items, header. */
  QStringList captions() {
    QStringList out;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
      if (!b->text().isEmpty()) out << b->text();
    }
    auto* tabs = control<QTabWidget>("高级选择夹1");
    for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
    for (QAction* a : window->form().fileMenu->actions()) out << a->text();
    auto* sort = control<QComboBox>("组合框1");
    for (int i = 0; i < sort->count(); ++i) out << sort->itemText(i);
    for (const char* name : {"标签6", "标签3", "标签4", "标签2", "标签7", "标签9"}) out << control<QLabel>(name)->text();
    auto* status = control<StatusBar>("状态条1");
    for (int pane : {0, 2, 4}) out << status->paneText(pane);
    out << window->form().resultView->model()->headerData(0, Qt::Horizontal).toString();
    return out;
  }

  std::unique_ptr<InstalledLanguage> installed;
};

/** Width the style leaves for a button's caption, and the width the caption needs there. */
struct CaptionRoom {
  int needed;
  int available;
};

CaptionRoom captionRoom(QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
  QStyle* style = button->style();
  if (qobject_cast<QPushButton*>(button)) {
    // Centred in the contents, with the style's margin to keep it off the frame.
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
    return {textWidth + margin, style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width()};
  }
  const auto element = qobject_cast<QRadioButton*>(button) ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents;
  return {textWidth, style->subElementRect(element, &option, button).width()};
}

TEST_F(LanguageWindowTest, EnglishCaptionsFitTheFormsSizes) {
  build(UiLanguage::English);
  ASSERT_TRUE(installed->loaded());
  auto* tabs = control<QTabWidget>("高级选择夹1");
  EXPECT_EQ(QStringList({tabs->tabText(0), tabs->tabText(1), tabs->tabText(2)}),
            QStringList({"Search", "Rules", "About"}));
  EXPECT_EQ(control<QPushButton>("按钮2")->text(), QStringLiteral("Search"));
  EXPECT_EQ(control<QPushButton>("按钮6")->text(), QStringLiteral("Export"));
  EXPECT_EQ(control<QRadioButton>("单选框1")->text(), QStringLiteral("Volumes"));
  for (const QString& caption : captions()) EXPECT_FALSE(hasHan(caption)) << caption.toStdString();

  // The controls keep the form's places and sizes, so each English caption must fit them.
  int checked = 0;
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (button->text().isEmpty()) continue;
    const CaptionRoom room = captionRoom(button);
    EXPECT_LE(room.needed, room.available) << button->objectName().toStdString() << " \"" << button->text().toStdString() << "\"";
    ++checked;
  }
  EXPECT_GE(checked, 20);
  // Captions that change with the state: the running captions and the status texts.
  auto* refilter = control<QPushButton>("按钮4");
  refilter->setText(text::kCancel);
  EXPECT_LE(captionRoom(refilter).needed, captionRoom(refilter).available);
  // Every text each status pane shows, the counts and times at their longest likely.
  auto* status = control<StatusBar>("状态条1");
  const std::vector<std::pair<int, QString>> paneTexts = {
      {0, text::kPaneFiles},       {1, QStringLiteral("99999999")},
      {2, text::kPaneTime},        {3, QStringLiteral("99999999") + text::kMilliseconds},
      {4, text::kSearching},       {4, text::kSearchDone},
      {4, text::kRefiltering},     {4, text::kRefilterDone},
  };
  for (const auto& [pane, shown] : paneTexts) {
    QLabel* label = status->pane(pane);
    // A framed label with no indent of its own indents its text by half an "x".
    const int indent = label->indent() >= 0 ? label->indent()
                       : label->frameWidth() > 0 ? label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                                                 : 0;
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width() - 2 * label->margin() - indent)
        << "pane " << pane << " \"" << shown.toStdString() << "\"";
  }
  auto* sort = control<QComboBox>("组合框1");
  QStyleOptionComboBox option;
  option.initFrom(sort);
  const int field = sort->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, sort).width();
  for (int i = 0; i < sort->count(); ++i) EXPECT_LE(sort->fontMetrics().horizontalAdvance(sort->itemText(i)), field) << sort->itemText(i).toStdString();
  // Labels draw their ink from the left edge; the hint must end before the note beside it.
  for (const char* name : {"标签6", "标签3", "标签4", "标签2", "超级链接框1"}) {
    auto* label = control<QLabel>(name);
    const QString shown = label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())
                              ? QString(text::kAuthorLink)
                              : label->text();
    EXPECT_LE(label->fontMetrics().tightBoundingRect(shown).right(), label->width()) << name << " " << shown.toStdString();
  }
  auto* hint = control<QLabel>("标签7");
  EXPECT_LE(hint->x() + hint->fontMetrics().horizontalAdvance(hint->text()), control<QLabel>("标签9")->x());
}

TEST_F(LanguageWindowTest, AccessibleNamesSpeakTheChosenLanguage) {
  for (const UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
    SCOPED_TRACE(language == UiLanguage::English ? "English" : "Chinese");
    build(language);
    int named = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      const QString description = w->accessibleDescription();
      if (description.isEmpty()) continue;
      EXPECT_EQ(description, w->objectName());  // the form name stays the description
      const QString name = QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
      auto* label = qobject_cast<QLabel*>(w);
      if (label && label->text().isEmpty()) continue;  // a status pane before its first value
      EXPECT_FALSE(name.isEmpty()) << description.toStdString();
      EXPECT_NE(name, description) << "named by its form name";
      if (language == UiLanguage::English) {
        EXPECT_FALSE(hasHan(name)) << description.toStdString() << ": " << name.toStdString();
      }
      ++named;
    }
    EXPECT_GE(named, 50);
    auto* tabs = control<QTabWidget>("高级选择夹1");
    tabs->setCurrentIndex(1);
    EXPECT_EQ(tabs->accessibleName(), tabs->tabText(1));
    EXPECT_EQ(control<QGroupBox>("分组框2")->accessibleName(), control<QCheckBox>("选择框1")->text());
    // The form's font for its own captions, the desktop's for translated ones.
    const QFont tabFont = tabs->tabBar()->font();
    if (language == UiLanguage::Chinese) {
      EXPECT_EQ(tabFont.family(), QStringLiteral("SimSun"));
    } else {
      EXPECT_EQ(tabFont, QApplication::font(tabs->tabBar()));
    }
  }
}

TEST_F(LanguageWindowTest, EnglishBoxesMenuAndAboutPage) {
  build(UiLanguage::English);
  QStringList menuTexts;
  QStringList menuNames;
  for (QAction* a : window->form().fileMenu->actions()) {
    menuTexts << a->text();
    menuNames << a->objectName();
  }
  EXPECT_EQ(menuTexts, QStringList({"Open", "Properties", "Show in folder", "Copy path", "Copy to...", "Move to...",
                                    "Move to Trash"}));
  EXPECT_EQ(menuNames, QStringList({"执行", "文件属性", "定位文件", "复制路径", "复制到..", "移动到..",
                                    "移至回收站"}));  // form names stay
  // The items still reach their handlers.
  window->results().selectRow(window->results().appendRow("/tmp/some file"));
  window->form().fileMenu->actions().at(3)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/tmp/some file"));

  dialogs.acknowledge();
  QTest::mouseClick(control<QPushButton>("按钮7"), Qt::LeftButton);
  EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("  Files in the list: 1.  ")});

  const QString about = control<QLabel>("标签5")->text();
  EXPECT_TRUE(about.startsWith(QStringLiteral("Program: Brevolt V3.0\r\n\r\nAuthor: Tamrel\r\n\r\nWebsite: ") +
                               MainWindow::kAuthorAddress + QStringLiteral("\r\n")))
      << about.toStdString();
  EXPECT_EQ(about.count(QStringLiteral("\r\n")), 12);
  EXPECT_TRUE(about.contains(QStringLiteral("No archive or document format (zip, docx, pdf) is unpacked")));
  EXPECT_EQ(control<QDateEdit>("日期框1")->displayFormat(), QStringLiteral("yyyy-MM-dd"));
  EXPECT_EQ(control<QRadioButton>("单选框1")->toolTip(),
            QStringLiteral("Every mounted volume: fixed disks, removable disks and optical drives"));
  EXPECT_EQ(qtCancelText(), QStringLiteral("Cancel"));

  // The program's own properties box.
  TempTree tree;
  const QStringList facts = describeFile(tree.file(".notes", "ab")).text.split(QLatin1Char('\n'));
  ASSERT_EQ(facts.size(), 9);
  const char* labels[] = {"Path: ", "Size: ", "Created: ", "Modified: ", "Opened: ", "Attributes: ", "Owner: ", "Group: ", "Permissions: "};
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(facts[i].startsWith(QLatin1String(labels[i]))) << facts[i].toStdString();
  EXPECT_EQ(facts[1], QStringLiteral("Size: 2 bytes"));
  EXPECT_EQ(facts[5], QStringLiteral("Attributes: hidden archive"));
}

TEST_F(LanguageWindowTest, DefaultLocaleShowsTheSourceTextsAndChineseQtBoxes) {
  build(chooseLanguage(QString(), QLocale::c().uiLanguages()));
  EXPECT_EQ(installed->language(), UiLanguage::Chinese);
  ASSERT_TRUE(installed->loaded()) << "Qt's Chinese translation (qt6-translations-l10n)";
  const QSet<QString> sources = sourcesOf(readTs(shippedTs()));
  for (const QString& caption : captions()) EXPECT_TRUE(sources.contains(caption)) << caption.toStdString();
  EXPECT_EQ(control<QPushButton>("按钮2")->text(), QStringLiteral("搜索"));
  EXPECT_EQ(control<QRadioButton>("单选框1")->text(), QStringLiteral("所有盘符"));
  EXPECT_EQ(control<QLabel>("标签5")->text(), text::aboutText(MainWindow::kAuthorAddress));
  EXPECT_TRUE(control<QLabel>("标签5")->text().startsWith(QStringLiteral("软件名称：Brevolt V3.0\r\n")));
  EXPECT_EQ(control<QDateEdit>("日期框1")->displayFormat(), QStringLiteral("yyyy'年'M'月'd'日'"));
  EXPECT_EQ(qtCancelText(), QStringLiteral("取消"));
}

}  // namespace
}  // namespace brevolt::testing

#pragma once
/**
 * @file language.h
 * The language of the window: chosen once at start from BREVOLT_LANG or the desktop's
 * first UI language, and installed as Qt translators for the program's own texts and
 * Qt's standard buttons and dialogs.
 */

#include <QString>
#include <QStringList>
#include <memory>

class QTranslator;

namespace brevolt {

/** The languages the window speaks. Chinese is the source language of every text. */
enum class UiLanguage { Chinese, English };

/**
 * The window's language. override is BREVOLT_LANG's value: "zh" or "en" decide; any other
 * value (also empty) is ignored. Otherwise the first of uiLanguages (as
 * QLocale::uiLanguages gives them, "en-GB", "zh-CN", "C") decides: Chinese for a Chinese
 * language, the C and POSIX locales and an empty list; English for every other language.
 * Pure; any thread.
 */
UiLanguage chooseLanguage(const QString& override, const QStringList& uiLanguages);

/** chooseLanguage from the environment's BREVOLT_LANG and QLocale::system(). Any thread. */
UiLanguage chooseLanguage();

/**
 * The translators of one language, installed on the application for the object's life
 * and removed when it goes. Chinese installs Qt's own Chinese texts (the program's texts
 * are Chinese already); English installs the program's English texts (Qt's own are
 * English already). A translation that cannot be loaded is skipped: the window then
 * shows its source texts. Needs a QCoreApplication; window thread only.
 */
class InstalledLanguage {
 public:
  explicit InstalledLanguage(UiLanguage language);
  ~InstalledLanguage();
  InstalledLanguage(const InstalledLanguage&) = delete;
  InstalledLanguage& operator=(const InstalledLanguage&) = delete;

  UiLanguage language() const { return m_language; }
  /** True when the language's translation file was found and installed. */
  bool loaded() const { return m_translator != nullptr; }

 private:
  UiLanguage m_language;
  std::unique_ptr<QTranslator> m_translator;
};

/** Where the program's English translation is compiled in (a Qt resource path). */
inline constexpr char kEnglishTranslation[] = ":/i18n/brevolt_en.qm";

}  // namespace brevolt

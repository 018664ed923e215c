/*
 * Picks the window's language from an override value and the desktop's UI languages, and installs
 * at most one Qt translator on the application for as long as an InstalledLanguage lives, removing
 * it again in the destructor.
 */
#include "window/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace brevolt {

UiLanguage chooseLanguage(const QString& override, const QStringList& uiLanguages) {
  if (override == QLatin1String("zh")) return UiLanguage::Chinese;
  if (override == QLatin1String("en")) return UiLanguage::English;
  if (uiLanguages.isEmpty()) return UiLanguage::Chinese;
  const QString first = uiLanguages.constFirst();
  // The C and POSIX locales name no language: the form's own texts.
  for (const char* plain : {"C", "POSIX"}) {
    const QLatin1String name(plain);
    // Besides an exact "C" or "POSIX", names with a codeset or modifier such as "C.UTF-8" or
    // "POSIX@euro" count as plain too; a name that merely begins with "C" and goes on with letters
    // falls through to QLocale.
    if (first == name || first.startsWith(name + QLatin1Char('.')) || first.startsWith(name + QLatin1Char('@'))) {
      return UiLanguage::Chinese;
    }
  }
  // English is the nearer language for a reader of neither.
  return QLocale(first).language() == QLocale::Chinese ? UiLanguage::Chinese : UiLanguage::English;
}

UiLanguage chooseLanguage() {
  return chooseLanguage(qEnvironmentVariable("BREVOLT_LANG"), QLocale::system().uiLanguages());
}

InstalledLanguage::InstalledLanguage(UiLanguage language) : m_language(language) {
  auto translator = std::make_unique<QTranslator>();
  const bool found = language == UiLanguage::English
                         ? translator->load(QString::fromLatin1(kEnglishTranslation))
                         : translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // The translator is kept only if it both loaded and installed; otherwise it is destroyed here,
  // loaded() stays false and the destructor removes nothing.
  if (found && QCoreApplication::installTranslator(translator.get())) m_translator = std::move(translator);
}

InstalledLanguage::~InstalledLanguage() {
  if (m_translator) QCoreApplication::removeTranslator(m_translator.get());
}

}  // namespace brevolt

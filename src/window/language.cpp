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
  // QLocale("C") is the C locale, never English, so C and POSIX keep the source texts.
  return QLocale(uiLanguages.constFirst()).language() == QLocale::English ? UiLanguage::English
                                                                          : UiLanguage::Chinese;
}

UiLanguage chooseLanguage() {
  return chooseLanguage(qEnvironmentVariable("BREVOLT_LANG"), QLocale::system().uiLanguages());
}

InstalledLanguage::InstalledLanguage(UiLanguage language) : m_language(language) {
  auto translator = std::make_unique<QTranslator>();
  const bool found = language == UiLanguage::English
                         ? translator->load(QString::fromLatin1(kEnglishTranslation))
                         : translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (found && QCoreApplication::installTranslator(translator.get())) m_translator = std::move(translator);
}

InstalledLanguage::~InstalledLanguage() {
  if (m_translator) QCoreApplication::removeTranslator(m_translator.get());
}

}  // namespace brevolt

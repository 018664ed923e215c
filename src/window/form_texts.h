#pragma once
/**
 * @file form_texts.h
 * Every caption and message of the window, in one place. Each is a translatable text
 * whose source is the Chinese the form shows, byte for byte (messages carry two blanks
 * at both ends); the window shows it in the language chosen at start (see language.h).
 *
 * A new text is one more line of the same form,
 *     inline constexpr Text kName{QT_TRANSLATE_NOOP("Brevolt", "源文本")};
 * (QT_TRANSLATE_NOOP3 with a note where the same source needs two translations), then
 * `cmake --build build --target update_translations` and its English in
 * translations/brevolt_en.ts. Call sites use the constant where a QString is expected.
 */

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace brevolt::text {

/** The translation context of every window text. */
inline constexpr char kContext[] = "Brevolt";

/**
 * One translatable text. Converts to the text in the installed language, or to the source
 * when no translation is installed. Any thread may convert (translate is thread-safe).
 */
struct Text {
  const char* source;                    ///< UTF-8, exactly as the Chinese form shows it
  const char* disambiguation = nullptr;  ///< tells apart equal sources with different roles

  /** The text in the window's language. */
  QString translated() const { return QCoreApplication::translate(kContext, source, disambiguation); }
  operator QString() const { return translated(); }  // NOLINT: call sites take it as a QString
  /** The Chinese source, whatever language is installed (form names of menu items use it). */
  QString sourceText() const { return QString::fromUtf8(source); }
};

// Window, pages and status panes
inline constexpr Text kWindowTitle{QT_TRANSLATE_NOOP("Brevolt", "Brevolt V3.0 by Tamrel")};
inline constexpr Text kSearchPage{QT_TRANSLATE_NOOP("Brevolt", "搜索")};
inline constexpr Text kRulesPage{QT_TRANSLATE_NOOP("Brevolt", "过滤")};
inline constexpr Text kAboutPage{QT_TRANSLATE_NOOP("Brevolt", "关于")};
inline constexpr Text kPaneFiles{QT_TRANSLATE_NOOP("Brevolt", "文件数:")};
inline constexpr Text kPaneTime{QT_TRANSLATE_NOOP("Brevolt", "所用时间:")};
inline constexpr Text kMilliseconds{QT_TRANSLATE_NOOP("Brevolt", " 毫秒")};
inline constexpr Text kSearchDone{QT_TRANSLATE_NOOP("Brevolt", "搜索完毕")};
inline constexpr Text kSearching{QT_TRANSLATE_NOOP("Brevolt", "搜索中...")};
inline constexpr Text kRefiltering{QT_TRANSLATE_NOOP("Brevolt", "重过滤中...")};
inline constexpr Text kRefilterDone{QT_TRANSLATE_NOOP("Brevolt", "重过滤完毕")};
/** What screen readers call the status bar and the box of the search roots (neither has a caption). */
inline constexpr Text kStatusBar{QT_TRANSLATE_NOOP("Brevolt", "状态栏")};
inline constexpr Text kRootsGroup{QT_TRANSLATE_NOOP("Brevolt", "搜索位置")};

// Page "搜索"
inline constexpr Text kAllVolumes{QT_TRANSLATE_NOOP("Brevolt", "所有盘符")};
inline constexpr Text kTypedRoots{QT_TRANSLATE_NOOP("Brevolt", "指定目录")};
inline constexpr Text kBrowse{QT_TRANSLATE_NOOP("Brevolt", "浏览")};
inline constexpr Text kClear{QT_TRANSLATE_NOOP("Brevolt", "清空")};
inline constexpr Text kPatternLabel{QT_TRANSLATE_NOOP("Brevolt", "文件名:")};
inline constexpr Text kExport{QT_TRANSLATE_NOOP("Brevolt", "导出结果")};
inline constexpr Text kImport{QT_TRANSLATE_NOOP("Brevolt", "导入结果")};
inline constexpr Text kDetails{QT_TRANSLATE_NOOP("Brevolt", "详细信息")};
inline constexpr Text kSortSelector{QT_TRANSLATE_NOOP("Brevolt", "排序")};
inline constexpr Text kUnsorted{QT_TRANSLATE_NOOP("Brevolt", "不排序")};
inline constexpr Text kAscending{QT_TRANSLATE_NOOP("Brevolt", "正向排序")};
inline constexpr Text kDescending{QT_TRANSLATE_NOOP("Brevolt", "逆向排序")};
inline constexpr Text kSearch{QT_TRANSLATE_NOOP("Brevolt", "搜索")};
inline constexpr Text kStop{QT_TRANSLATE_NOOP("Brevolt", "停止")};
inline constexpr Text kCancel{QT_TRANSLATE_NOOP("Brevolt", "取消")};
inline constexpr Text kColumnHeader{QT_TRANSLATE_NOOP("Brevolt", "文件名")};
inline constexpr Text kSizeColumn{QT_TRANSLATE_NOOP("Brevolt", "大小")};
inline constexpr Text kModifiedColumn{QT_TRANSLATE_NOOP("Brevolt", "修改时间")};
inline constexpr Text kExactBytes{QT_TRANSLATE_NOOP("Brevolt", "%1 字节")};
inline constexpr Text kReadingFacts{QT_TRANSLATE_NOOP("Brevolt", "读取文件信息 %1%")};

// Page "过滤"
inline constexpr Text kSizeRule{QT_TRANSLATE_NOOP("Brevolt", "文件大小")};
inline constexpr Text kBytesTo{QT_TRANSLATE_NOOP("Brevolt", "字节 到")};
inline constexpr Text kBytes{QT_TRANSLATE_NOOP("Brevolt", "字节")};
inline constexpr Text kAttributeRule QT_TRANSLATE_NOOP3("Brevolt", "文件属性", "rule check box");
inline constexpr Text kContainment{QT_TRANSLATE_NOOP("Brevolt", "匹配属性")};
inline constexpr Text kReadOnly{QT_TRANSLATE_NOOP("Brevolt", "只读文件")};
inline constexpr Text kHidden{QT_TRANSLATE_NOOP("Brevolt", "隐藏文件")};
inline constexpr Text kSystem{QT_TRANSLATE_NOOP("Brevolt", "系统文件")};
inline constexpr Text kArchive{QT_TRANSLATE_NOOP("Brevolt", "存档文件")};
inline constexpr Text kTimeRule{QT_TRANSLATE_NOOP("Brevolt", "文件时间")};
inline constexpr Text kCreated{QT_TRANSLATE_NOOP("Brevolt", "创建时间")};
inline constexpr Text kModified{QT_TRANSLATE_NOOP("Brevolt", "修改时间")};
inline constexpr Text kAccessed{QT_TRANSLATE_NOOP("Brevolt", "访问时间")};
inline constexpr Text kTo{QT_TRANSLATE_NOOP("Brevolt", "至")};
/** How the two date pickers show a day (a QDateTime format). */
inline constexpr Text kDateFormat QT_TRANSLATE_NOOP3("Brevolt", "yyyy'年'M'月'd'日'", "date picker format");
inline constexpr Text kPathRule{QT_TRANSLATE_NOOP("Brevolt", "路径匹配")};
inline constexpr Text kPathHint{QT_TRANSLATE_NOOP("Brevolt", "请输入用于匹配的文本（仅支持 *  和 ? ）")};
inline constexpr Text kPathNote{QT_TRANSLATE_NOOP("Brevolt", "（路径匹配只能用于重过滤，不区分大小写）")};
inline constexpr Text kInvert{QT_TRANSLATE_NOOP("Brevolt", "规则相反")};
inline constexpr Text kContentRule{QT_TRANSLATE_NOOP("Brevolt", "包含文字")};
inline constexpr Text kWholeBinary{QT_TRANSLATE_NOOP("Brevolt", "含二进制")};
inline constexpr Text kRefilter{QT_TRANSLATE_NOOP("Brevolt", "重过滤")};

// Page "关于"
inline constexpr Text kAuthorLink{QT_TRANSLATE_NOOP("Brevolt", "作者博客")};

/** The lines of the About text; the fifth is followed by the author's address. */
inline constexpr Text kAboutLines[] = {
    {QT_TRANSLATE_NOOP("Brevolt", "软件名称：Brevolt V3.0")},
    {""},
    {QT_TRANSLATE_NOOP("Brevolt", "软件作者：Tamrel")},
    {""},
    {QT_TRANSLATE_NOOP("Brevolt", "作者博客：")},
    {""},
    {QT_TRANSLATE_NOOP("Brevolt", "软件简介：")},
    {QT_TRANSLATE_NOOP("Brevolt", "    本软件采用了多线程搜索，加快了搜索文件的速度，同时可以通过文件大小、文件属性、文件时间进行匹配搜索文件。")},
    {QT_TRANSLATE_NOOP("Brevolt", "    <重过滤>功能（文件大小、文件属性、文件时间、路径匹配），如果你对你搜索出来的结果不满意，可以通过重过滤功能对搜索结果列表进行重新过滤（过滤前建议使用导出结果备份搜索结果）")},
    {QT_TRANSLATE_NOOP("Brevolt", "    <规则相反>，选中后，不符合过滤规则的文件会在列表中显示，符合过滤规则的文件不会在列表中显示。")},
    {QT_TRANSLATE_NOOP("Brevolt", "    <包含文字>，查找内容含有该文字的文件（UTF-8、GB18030、带字节顺序标记的 UTF-16），不解开压缩包和文档格式（zip、docx、pdf）。")},
    {QT_TRANSLATE_NOOP("Brevolt", "    <导入结果>，可以通过<导入结果>导入其它搜索工具的搜索结果用于进行重过滤。")},
    {QT_TRANSLATE_NOOP("Brevolt", "    排序，更改排序方式会清空列表，使用前请注意。")},
};

/** The About text with the author's address on its fifth line; lines end in CR LF. */
inline QString aboutText(const QString& address) {
  QStringList lines;
  for (const Text& line : kAboutLines) lines << (*line.source ? line.translated() : QString());
  lines[4] += address;
  return lines.join(QStringLiteral("\r\n"));
}

// Context menu
inline constexpr Text kOpen{QT_TRANSLATE_NOOP("Brevolt", "执行")};
inline constexpr Text kProperties QT_TRANSLATE_NOOP3("Brevolt", "文件属性", "context menu item");
inline constexpr Text kLocate{QT_TRANSLATE_NOOP("Brevolt", "定位文件")};
inline constexpr Text kCopyPath{QT_TRANSLATE_NOOP("Brevolt", "复制路径")};
inline constexpr Text kCopyTo{QT_TRANSLATE_NOOP("Brevolt", "复制到..")};
inline constexpr Text kMoveTo{QT_TRANSLATE_NOOP("Brevolt", "移动到..")};
inline constexpr Text kMoveToTrash{QT_TRANSLATE_NOOP("Brevolt", "移至回收站")};
/** The items of the menu "菜单", in order. */
inline constexpr Text kFileMenu[] = {kOpen, kProperties, kLocate, kCopyPath, kCopyTo, kMoveTo, kMoveToTrash};
/** The menu's captions, in order, in the window's language. */
inline QStringList fileMenuItems() {
  QStringList items;
  for (const Text& item : kFileMenu) items << item.translated();
  return items;
}

// Tooltips
inline constexpr Text kAllVolumesTip{QT_TRANSLATE_NOOP("Brevolt", "所有盘符，包括固定硬盘、可移动磁盘、光驱")};
inline constexpr Text kTypedRootsTip{QT_TRANSLATE_NOOP("Brevolt", "指定目录，多个目录用 ; 隔开")};
inline constexpr Text kContainmentTip{QT_TRANSLATE_NOOP(
    "Brevolt",
    "如果选中，那么匹配时只要文件存在打钩的属性就可以通过；\r\n如果不选中，那么文件匹配时文件属性就一定要和选中的属性一样才能通过。")};
inline constexpr Text kRefilterTip{QT_TRANSLATE_NOOP("Brevolt", "重过滤：使用由用户设置的新规则对搜索结果进行过滤")};
inline constexpr Text kBrowseRootTitle{QT_TRANSLATE_NOOP("Brevolt", "请选择要搜索的目录:")};
inline constexpr Text kResultFileFilter{QT_TRANSLATE_NOOP("Brevolt", "TXT (*.txt)")};

// Messages
inline constexpr Text kSortChangeQuestion{QT_TRANSLATE_NOOP("Brevolt", "  修改排序方式会清空列表，是否继续 ?  ")};
inline constexpr Text kDetailsPrefix{QT_TRANSLATE_NOOP("Brevolt", "  列表中共有 ")};
inline constexpr Text kDetailsSuffix{QT_TRANSLATE_NOOP("Brevolt", " 个文件 !  ")};
inline constexpr Text kSearchSizeError{QT_TRANSLATE_NOOP("Brevolt", "  过滤 - 文件大小填写出错 !  ")};
inline constexpr Text kStopSearchQuestion{QT_TRANSLATE_NOOP("Brevolt", "  确定停止搜索 ?  ")};
inline constexpr Text kEmptyPattern{QT_TRANSLATE_NOOP("Brevolt", "  请输入要搜索的文件类型 !  ")};
inline constexpr Text kNoResults{QT_TRANSLATE_NOOP("Brevolt", "  没有搜索结果 !  ")};
inline constexpr Text kNoRuleChosen{QT_TRANSLATE_NOOP("Brevolt", "  文件大小、文件属性、文件时间、路径匹配四项至少要选择一项 !  ")};
inline constexpr Text kRefilterSizeError{QT_TRANSLATE_NOOP("Brevolt", "  文件大小填写出错 !  ")};
inline constexpr Text kEmptyPathPattern{QT_TRANSLATE_NOOP("Brevolt", "  用于匹配的文本不能为空 !  ")};
inline constexpr Text kRefilterQuestion{QT_TRANSLATE_NOOP(
    "Brevolt",
    "  使用重过滤功能将删除原来的搜索结果，确定继续(为了防止用户点错，将切换到关于界面) ?  ")};
inline constexpr Text kNegativeSize{QT_TRANSLATE_NOOP("Brevolt", "  文件大小不可能小于 0 字节 !  ")};
inline constexpr Text kExportFailed{QT_TRANSLATE_NOOP("Brevolt", "  导出搜索结果失败 !  ")};
inline constexpr Text kExportCancelled{QT_TRANSLATE_NOOP("Brevolt", "  取消导出搜索结果 !  ")};
inline constexpr Text kExportDonePrefix{QT_TRANSLATE_NOOP("Brevolt", "  导出搜索结果成功，共有 ")};
inline constexpr Text kExportLeftOutMiddle{QT_TRANSLATE_NOOP("Brevolt", " 个文件，另有 ")};
inline constexpr Text kExportLeftOutSuffix{QT_TRANSLATE_NOOP("Brevolt", " 个路径含换行符，无法写成一行，未导出 !  ")};
inline constexpr Text kImportQuestion{QT_TRANSLATE_NOOP("Brevolt", "  搜索结果不为空，导入其它搜索结果将删除原来的搜索结果，确定继续 ?  ")};
inline constexpr Text kImportFailed{QT_TRANSLATE_NOOP("Brevolt", "  导入搜索结果失败 !  ")};
inline constexpr Text kExistenceQuestion{QT_TRANSLATE_NOOP("Brevolt", "  有些文件可能已被删除，是否仅导入存在的文件路径 ?  ")};
inline constexpr Text kImportCancelled{QT_TRANSLATE_NOOP("Brevolt", "  取消导入搜索结果 !  ")};
inline constexpr Text kImportDonePrefix{QT_TRANSLATE_NOOP("Brevolt", "  共有 ")};
inline constexpr Text kFilesSuffix{QT_TRANSLATE_NOOP("Brevolt", " 个文件 !  ")};
inline constexpr Text kOpenQuestionPrefix{QT_TRANSLATE_NOOP("Brevolt", "  确定执行 ")};
inline constexpr Text kOpenQuestionSuffix{QT_TRANSLATE_NOOP("Brevolt", " ?  ")};
// File actions
inline constexpr Text kOpenFailedPrefix{QT_TRANSLATE_NOOP("Brevolt", "  无法执行 ")};
inline constexpr Text kExclamationSuffix{QT_TRANSLATE_NOOP("Brevolt", " !  ")};
inline constexpr Text kCannotOpenFolderPrefix{QT_TRANSLATE_NOOP("Brevolt", "  无法打开文件夹 ")};
inline constexpr Text kCannotOpenAddressPrefix{QT_TRANSLATE_NOOP("Brevolt", "  无法打开网址 ")};
/** Follows a failed open when the desktop's opener is not installed: the line that says so. */
inline constexpr Text kNoOpenerReason{QT_TRANSLATE_NOOP("Brevolt", "\n  找不到 xdg-open：请安装 xdg-utils 软件包。  ")};
inline constexpr Text kPropertiesFailedPrefix{QT_TRANSLATE_NOOP("Brevolt", "  无法读取 ")};
inline constexpr Text kPropertiesFailedMiddle{QT_TRANSLATE_NOOP("Brevolt", " 的属性 : ")};
inline constexpr Text kReplacePrefix{QT_TRANSLATE_NOOP("Brevolt", "  目标文件夹中已有 ")};
inline constexpr Text kReplaceSuffix{QT_TRANSLATE_NOOP("Brevolt", " ，是否替换 ?  ")};
inline constexpr Text kCopyFailed{QT_TRANSLATE_NOOP("Brevolt", "  复制失败 : ")};
inline constexpr Text kMoveFailed{QT_TRANSLATE_NOOP("Brevolt", "  移动失败 : ")};
inline constexpr Text kCopyDoneBut{QT_TRANSLATE_NOOP("Brevolt", "  复制完成，但 ")};
inline constexpr Text kMoveDoneBut{QT_TRANSLATE_NOOP("Brevolt", "  移动完成，但 ")};
inline constexpr Text kCopying{QT_TRANSLATE_NOOP("Brevolt", "正在复制 ")};
inline constexpr Text kMoving{QT_TRANSLATE_NOOP("Brevolt", "正在移动 ")};
inline constexpr Text kTrailingBlanks{QT_TRANSLATE_NOOP("Brevolt", "  ")};
inline constexpr Text kSameFilePrefix{QT_TRANSLATE_NOOP("Brevolt", "  源文件和目标文件相同 : ")};
inline constexpr Text kCopyIncompletePrefix{QT_TRANSLATE_NOOP("Brevolt", "  复制未完成，")};
inline constexpr Text kCopyIncompleteMiddle{QT_TRANSLATE_NOOP("Brevolt", " 项未复制，例如 ")};
inline constexpr Text kMoveIncompletePrefix{QT_TRANSLATE_NOOP("Brevolt", "  移动未完成，")};
inline constexpr Text kMoveIncompleteMiddle{QT_TRANSLATE_NOOP("Brevolt", " 项仍留在原处，例如 ")};
inline constexpr Text kMoveIncompleteRest{QT_TRANSLATE_NOOP("Brevolt", " ；其余已移到 ")};
inline constexpr Text kReasonSeparator{QT_TRANSLATE_NOOP("Brevolt", " : ")};
// Several rows at once: one report naming each row that did not simply go (%1, %2: counts)
inline constexpr Text kBatchCopyReport{QT_TRANSLATE_NOOP("Brevolt", "  已复制 %1 项，以下 %2 项未复制或需要注意 :  ")};
inline constexpr Text kBatchMoveReport{QT_TRANSLATE_NOOP("Brevolt", "  已移动 %1 项，以下 %2 项未移动或需要注意 :  ")};
inline constexpr Text kBatchMore{QT_TRANSLATE_NOOP("Brevolt", "……另有 %1 项")};
inline constexpr Text kBatchSkipped{QT_TRANSLATE_NOOP("Brevolt", "目标文件夹中已有同名项，未替换")};
inline constexpr Text kBatchCancelled{QT_TRANSLATE_NOOP("Brevolt", "已取消，未处理")};
inline constexpr Text kBatchSameFile{QT_TRANSLATE_NOOP("Brevolt", "源文件和目标文件相同")};
inline constexpr Text kBatchIncomplete{QT_TRANSLATE_NOOP("Brevolt", "%1 项未完成，例如 ")};
inline constexpr Text kBatchDoneBut{QT_TRANSLATE_NOOP("Brevolt", "已完成，但 ")};
// The trash (%1: a count)
inline constexpr Text kTrashQuestion{QT_TRANSLATE_NOOP("Brevolt", "  确定将选中的 %1 个文件移至回收站 ?  ")};
inline constexpr Text kTrashReport{QT_TRANSLATE_NOOP("Brevolt", "  以下 %1 项未能移至回收站，仍在原处 :  ")};
inline constexpr Text kTrashing{QT_TRANSLATE_NOOP("Brevolt", "正在移至回收站 ")};
inline constexpr Text kTrashNoTrash{QT_TRANSLATE_NOOP("Brevolt", "此处没有可用的回收站")};
inline constexpr Text kTrashFindFailed{QT_TRANSLATE_NOOP("Brevolt", "无法访问")};
inline constexpr Text kTrashInfoFailed{QT_TRANSLATE_NOOP("Brevolt", "无法写入回收站信息")};
inline constexpr Text kTrashMoveFailed{QT_TRANSLATE_NOOP("Brevolt", "无法移入回收站")};
// What a copy or move could not do, each followed by the path concerned
inline constexpr Text kStepFind{QT_TRANSLATE_NOOP("Brevolt", "无法访问 ")};
inline constexpr Text kStepOpenFolder{QT_TRANSLATE_NOOP("Brevolt", "无法打开文件夹 ")};
inline constexpr Text kStepOpen{QT_TRANSLATE_NOOP("Brevolt", "无法打开 ")};
inline constexpr Text kStepCreate{QT_TRANSLATE_NOOP("Brevolt", "无法创建 ")};
inline constexpr Text kStepRead{QT_TRANSLATE_NOOP("Brevolt", "无法读取 ")};
inline constexpr Text kStepWrite{QT_TRANSLATE_NOOP("Brevolt", "无法写入 ")};
inline constexpr Text kStepMove{QT_TRANSLATE_NOOP("Brevolt", "无法移动到 ")};
inline constexpr Text kStepRemove{QT_TRANSLATE_NOOP("Brevolt", "无法删除 ")};
inline constexpr Text kStepChanged{QT_TRANSLATE_NOOP("Brevolt", "复制后有改动，未删除 ")};
inline constexpr Text kStepIntoItself{QT_TRANSLATE_NOOP("Brevolt", "不能把文件夹放进它自己里面 ")};
inline constexpr Text kStepHoldsSource{QT_TRANSLATE_NOOP("Brevolt", "要替换的文件夹包含源文件 ")};
inline constexpr Text kStepHoldsMount{QT_TRANSLATE_NOOP("Brevolt", "要替换的项目是或含有挂载点 ")};
inline constexpr Text kStepMount{QT_TRANSLATE_NOOP("Brevolt", "因挂载点而保留 ")};
inline constexpr Text kCloseDuringExport{QT_TRANSLATE_NOOP("Brevolt", "  请先取消导出搜索结果后再退出 !  ")};
inline constexpr Text kCloseDuringImport{QT_TRANSLATE_NOOP("Brevolt", "  请先取消导入搜索结果后再退出 !  ")};
inline constexpr Text kCloseDuringRefilter{QT_TRANSLATE_NOOP("Brevolt", "  请先停止重过滤后再退出 !  ")};
inline constexpr Text kRootsRefused{QT_TRANSLATE_NOOP("Brevolt", "  以下目录无法搜索，已跳过 :")};
inline constexpr Text kCloseDuringSearch{QT_TRANSLATE_NOOP("Brevolt", "  请先停止搜索后再退出 !  ")};


// The program's own properties box: one "label：value" line per fact
inline constexpr Text kFactPath{QT_TRANSLATE_NOOP("Brevolt", "路径：")};
inline constexpr Text kFactSize{QT_TRANSLATE_NOOP("Brevolt", "大小：")};
inline constexpr Text kFactCreated{QT_TRANSLATE_NOOP("Brevolt", "创建时间：")};
inline constexpr Text kFactModified{QT_TRANSLATE_NOOP("Brevolt", "修改时间：")};
inline constexpr Text kFactAccessed{QT_TRANSLATE_NOOP("Brevolt", "访问时间：")};
inline constexpr Text kFactAttributes{QT_TRANSLATE_NOOP("Brevolt", "属性：")};
inline constexpr Text kFactOwner{QT_TRANSLATE_NOOP("Brevolt", "所有者：")};
inline constexpr Text kFactGroup{QT_TRANSLATE_NOOP("Brevolt", "所属组：")};
inline constexpr Text kFactPermissions{QT_TRANSLATE_NOOP("Brevolt", "权限：")};
inline constexpr Text kFactBytes{QT_TRANSLATE_NOOP("Brevolt", " 字节")};
inline constexpr Text kFactReadOnly{QT_TRANSLATE_NOOP("Brevolt", "只读")};
inline constexpr Text kFactHidden{QT_TRANSLATE_NOOP("Brevolt", "隐藏")};
inline constexpr Text kFactSystem{QT_TRANSLATE_NOOP("Brevolt", "系统")};
inline constexpr Text kFactDirectory{QT_TRANSLATE_NOOP("Brevolt", "目录")};
inline constexpr Text kFactArchive{QT_TRANSLATE_NOOP("Brevolt", "存档")};
inline constexpr Text kFactNone{QT_TRANSLATE_NOOP("Brevolt", "无")};

// System reasons inside the boxes (the rest keep the system's own words)
inline constexpr Text kReasonNoSpace{QT_TRANSLATE_NOOP("Brevolt", "磁盘空间不足")};
inline constexpr Text kReasonDenied{QT_TRANSLATE_NOOP("Brevolt", "没有权限")};
inline constexpr Text kReasonMissing{QT_TRANSLATE_NOOP("Brevolt", "文件或文件夹不存在")};
inline constexpr Text kReasonReadOnly{QT_TRANSLATE_NOOP("Brevolt", "文件系统只读")};
inline constexpr Text kReasonExists{QT_TRANSLATE_NOOP("Brevolt", "文件已存在")};
inline constexpr Text kReasonNotFolder{QT_TRANSLATE_NOOP("Brevolt", "不是文件夹")};

}  // namespace brevolt::text

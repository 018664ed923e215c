#pragma once
/**
 * @file form_texts.h
 * Every caption and message of the window, in one place, exactly as the program shows
 * them (messages carry two blanks at both ends).
 */

#include <QString>
#include <QStringList>

namespace brevolt::text {

// Window, pages and status panes
inline const QString kWindowTitle = QStringLiteral("Brevolt V3.0 by Tamrel");
inline const QString kSearchPage = QStringLiteral("搜索");
inline const QString kRulesPage = QStringLiteral("过滤");
inline const QString kAboutPage = QStringLiteral("关于");
inline const QString kPaneFiles = QStringLiteral("文件数:");
inline const QString kPaneTime = QStringLiteral("所用时间:");
inline const QString kMilliseconds = QStringLiteral(" 毫秒");
inline const QString kSearchDone = QStringLiteral("搜索完毕");
inline const QString kSearching = QStringLiteral("搜索中...");
inline const QString kRefiltering = QStringLiteral("重过滤中...");
inline const QString kRefilterDone = QStringLiteral("重过滤完毕");

// Page "搜索"
inline const QString kAllVolumes = QStringLiteral("所有盘符");
inline const QString kTypedRoots = QStringLiteral("指定目录");
inline const QString kBrowse = QStringLiteral("浏览");
inline const QString kClear = QStringLiteral("清空");
inline const QString kPatternLabel = QStringLiteral("文件名:");
inline const QString kExport = QStringLiteral("导出结果");
inline const QString kImport = QStringLiteral("导入结果");
inline const QString kDetails = QStringLiteral("详细信息");
inline const QString kSortSelector = QStringLiteral("排序");
inline const QString kUnsorted = QStringLiteral("不排序");
inline const QString kAscending = QStringLiteral("正向排序");
inline const QString kDescending = QStringLiteral("逆向排序");
inline const QString kSearch = QStringLiteral("搜索");
inline const QString kStop = QStringLiteral("停止");
inline const QString kCancel = QStringLiteral("取消");
inline const QString kColumnHeader = QStringLiteral("文件名");

// Page "过滤"
inline const QString kSizeRule = QStringLiteral("文件大小");
inline const QString kBytesTo = QStringLiteral("字节 到");
inline const QString kBytes = QStringLiteral("字节");
inline const QString kAttributeRule = QStringLiteral("文件属性");
inline const QString kContainment = QStringLiteral("匹配属性");
inline const QString kReadOnly = QStringLiteral("只读文件");
inline const QString kHidden = QStringLiteral("隐藏文件");
inline const QString kSystem = QStringLiteral("系统文件");
inline const QString kArchive = QStringLiteral("存档文件");
inline const QString kTimeRule = QStringLiteral("文件时间");
inline const QString kCreated = QStringLiteral("创建时间");
inline const QString kModified = QStringLiteral("修改时间");
inline const QString kAccessed = QStringLiteral("访问时间");
inline const QString kTo = QStringLiteral("至");
inline const QString kPathRule = QStringLiteral("路径匹配");
inline const QString kPathHint = QStringLiteral("请输入用于匹配的文本（仅支持 *  和 ? ）");
inline const QString kPathNote = QStringLiteral("（路径匹配只能用于重过滤，不区分大小写）");
inline const QString kInvert = QStringLiteral("规则相反");
inline const QString kRefilter = QStringLiteral("重过滤");

// Page "关于"
inline const QString kAuthorLink = QStringLiteral("作者博客");

/** The About text with the author's address on its fifth line; lines end in CR LF. */
inline QString aboutText(const QString& address) {
  const QStringList lines = {
      QStringLiteral("软件名称：Brevolt V3.0"),
      QString(),
      QStringLiteral("软件作者：Tamrel"),
      QString(),
      QStringLiteral("作者博客：") + address,
      QString(),
      QStringLiteral("软件简介："),
      QStringLiteral("    本软件采用了多线程搜索，加快了搜索文件的速度，同时可以通过文件大小、文件属性、文件时间进行匹配搜索文件。"),
      QStringLiteral("    <重过滤>功能（文件大小、文件属性、文件时间、路径匹配），如果你对你搜索出来的结果不满意，可以通过重过滤功能对搜索结果列表进行重新过滤（过滤前建议使用导出结果备份搜索结果）"),
      QStringLiteral("    <规则相反>，选中后，不符合过滤规则的文件会在列表中显示，符合过滤规则的文件不会在列表中显示。"),
      QStringLiteral("    <导入结果>，可以通过<导入结果>导入其它搜索工具的搜索结果用于进行重过滤。"),
      QStringLiteral("    排序，更改排序方式会清空列表，使用前请注意。"),
  };
  return lines.join(QStringLiteral("\r\n"));
}

// Context menu
inline const QString kOpen = QStringLiteral("执行");
inline const QString kProperties = QStringLiteral("文件属性");
inline const QString kLocate = QStringLiteral("定位文件");
inline const QString kCopyPath = QStringLiteral("复制路径");
inline const QString kCopyTo = QStringLiteral("复制到..");
inline const QString kMoveTo = QStringLiteral("移动到..");
inline QStringList fileMenuItems() { return {kOpen, kProperties, kLocate, kCopyPath, kCopyTo, kMoveTo}; }

// Tooltips
inline const QString kAllVolumesTip = QStringLiteral("所有盘符，包括固定硬盘、可移动磁盘、光驱");
inline const QString kTypedRootsTip = QStringLiteral("指定目录，多个目录用 ; 隔开");
inline const QString kContainmentTip = QStringLiteral(
    "如果选中，那么匹配时只要文件存在打钩的属性就可以通过；\r\n如果不选中，那么文件匹配时文件属性就一定要和选中的属性一样才能通过。");
inline const QString kRefilterTip = QStringLiteral("重过滤：使用由用户设置的新规则对搜索结果进行过滤");
inline const QString kBrowseRootTitle = QStringLiteral("请选择要搜索的目录:");

// Messages
inline const QString kSortChangeQuestion = QStringLiteral("  修改排序方式会清空列表，是否继续 ?  ");
inline const QString kDetailsPrefix = QStringLiteral("  列表中共有 ");
inline const QString kDetailsSuffix = QStringLiteral(" 个文件 !  ");
inline const QString kSearchSizeError = QStringLiteral("  过滤 - 文件大小填写出错 !  ");
inline const QString kStopSearchQuestion = QStringLiteral("  确定停止搜索 ?  ");
inline const QString kEmptyPattern = QStringLiteral("  请输入要搜索的文件类型 !  ");
inline const QString kNoResults = QStringLiteral("  没有搜索结果 !  ");
inline const QString kNoRuleChosen = QStringLiteral("  文件大小、文件属性、文件时间、路径匹配四项至少要选择一项 !  ");
inline const QString kRefilterSizeError = QStringLiteral("  文件大小填写出错 !  ");
inline const QString kEmptyPathPattern = QStringLiteral("  用于匹配的文本不能为空 !  ");
inline const QString kRefilterQuestion = QStringLiteral(
    "  使用重过滤功能将删除原来的搜索结果，确定继续(为了防止用户点错，将切换到关于界面) ?  ");
inline const QString kNegativeSize = QStringLiteral("  文件大小不可能小于 0 字节 !  ");
inline const QString kExportFailed = QStringLiteral("  导出搜索结果失败 !  ");
inline const QString kExportCancelled = QStringLiteral("  取消导出搜索结果 !  ");
inline const QString kExportDonePrefix = QStringLiteral("  导出搜索结果成功，共有 ");
inline const QString kExportLeftOutMiddle = QStringLiteral(" 个文件，另有 ");
inline const QString kExportLeftOutSuffix = QStringLiteral(" 个路径含换行符，无法写成一行，未导出 !  ");
inline const QString kImportQuestion = QStringLiteral("  搜索结果不为空，导入其它搜索结果将删除原来的搜索结果，确定继续 ?  ");
inline const QString kImportFailed = QStringLiteral("  导入搜索结果失败 !  ");
inline const QString kExistenceQuestion = QStringLiteral("  有些文件可能已被删除，是否仅导入存在的文件路径 ?  ");
inline const QString kImportCancelled = QStringLiteral("  取消导入搜索结果 !  ");
inline const QString kImportDonePrefix = QStringLiteral("  共有 ");
inline const QString kFilesSuffix = QStringLiteral(" 个文件 !  ");
inline const QString kOpenQuestionPrefix = QStringLiteral("  确定执行 ");
inline const QString kOpenQuestionSuffix = QStringLiteral(" ?  ");
// File actions
inline const QString kOpenFailedPrefix = QStringLiteral("  无法执行 ");
inline const QString kExclamationSuffix = QStringLiteral(" !  ");
inline const QString kCannotOpenFolderPrefix = QStringLiteral("  无法打开文件夹 ");
inline const QString kCannotOpenAddressPrefix = QStringLiteral("  无法打开网址 ");
inline const QString kPropertiesFailedPrefix = QStringLiteral("  无法读取 ");
inline const QString kPropertiesFailedMiddle = QStringLiteral(" 的属性 : ");
inline const QString kReplacePrefix = QStringLiteral("  目标文件夹中已有 ");
inline const QString kReplaceSuffix = QStringLiteral(" ，是否替换 ?  ");
inline const QString kCopyFailed = QStringLiteral("  复制失败 : ");
inline const QString kMoveFailed = QStringLiteral("  移动失败 : ");
inline const QString kCopyDoneBut = QStringLiteral("  复制完成，但 ");
inline const QString kMoveDoneBut = QStringLiteral("  移动完成，但 ");
inline const QString kCopying = QStringLiteral("正在复制 ");
inline const QString kMoving = QStringLiteral("正在移动 ");
inline const QString kTrailingBlanks = QStringLiteral("  ");
inline const QString kCloseDuringExport = QStringLiteral("  请先取消导出搜索结果后再退出 !  ");
inline const QString kCloseDuringImport = QStringLiteral("  请先取消导入搜索结果后再退出 !  ");
inline const QString kCloseDuringRefilter = QStringLiteral("  请先停止重过滤后再退出 !  ");
inline const QString kCloseDuringSearch = QStringLiteral("  请先停止搜索后再退出 !  ");

}  // namespace brevolt::text

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Brevolt</name>
    <message>
        <source>Brevolt V3.0 by Tamrel</source>
        <translation>Brevolt V3.0 by Tamrel</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>过滤</source>
        <translation>Rules</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>文件数:</source>
        <translation>Files:</translation>
    </message>
    <message>
        <source>所用时间:</source>
        <translation>Time:</translation>
    </message>
    <message>
        <source> 毫秒</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>搜索完毕</source>
        <translation>Search done</translation>
    </message>
    <message>
        <source>搜索中...</source>
        <translation>Searching...</translation>
    </message>
    <message>
        <source>重过滤中...</source>
        <translation>Refiltering...</translation>
    </message>
    <message>
        <source>重过滤完毕</source>
        <translation>Refiltered</translation>
    </message>
    <message>
        <source>状态栏</source>
        <translation>Status bar</translation>
    </message>
    <message>
        <source>搜索位置</source>
        <translation>Search in</translation>
    </message>
    <message>
        <source>所有盘符</source>
        <translation>Volumes</translation>
    </message>
    <message>
        <source>指定目录</source>
        <translation>Folders</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>文件名:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>导出结果</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>导入结果</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>详细信息</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>排序</source>
        <translation>Sort order</translation>
    </message>
    <message>
        <source>不排序</source>
        <translation>No sort</translation>
    </message>
    <message>
        <source>正向排序</source>
        <translation>A to Z</translation>
    </message>
    <message>
        <source>逆向排序</source>
        <translation>Z to A</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>文件大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>字节 到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>字节</source>
        <translation>bytes</translation>
    </message>
    <message>
        <source>文件属性</source>
        <comment>rule check box</comment>
        <translation>Attribs</translation>
    </message>
    <message>
        <source>匹配属性</source>
        <translation>Contains</translation>
    </message>
    <message>
        <source>只读文件</source>
        <translation>Read-only</translation>
    </message>
    <message>
        <source>隐藏文件</source>
        <translation>Hidden</translation>
    </message>
    <message>
        <source>系统文件</source>
        <translation>System</translation>
    </message>
    <message>
        <source>存档文件</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>文件时间</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>创建时间</source>
        <translation>Created</translation>
    </message>
    <message>
        <source>修改时间</source>
        <translation>Modified</translation>
    </message>
    <message>
        <source>访问时间</source>
        <translation>Opened</translation>
    </message>
    <message>
        <source>至</source>
        <translation>to</translation>
    </message>
    <message>
        <source>yyyy&apos;年&apos;M&apos;月&apos;d&apos;日&apos;</source>
        <comment>date picker format</comment>
        <translation>yyyy-MM-dd</translation>
    </message>
    <message>
        <source>路径匹配</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>请输入用于匹配的文本（仅支持 *  和 ? ）</source>
        <translation>Wildcard to match (only * and ?)</translation>
    </message>
    <message>
        <source>（路径匹配只能用于重过滤，不区分大小写）</source>
        <translation>(Refilter only; case does not matter)</translation>
    </message>
    <message>
        <source>规则相反</source>
        <translation>Invert</translation>
    </message>
    <message>
        <source>重过滤</source>
        <translation>Refilter</translation>
    </message>
    <message>
        <source>作者博客</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>软件名称：Brevolt V3.0</source>
        <translation>Program: Brevolt V3.0</translation>
    </message>
    <message>
        <source>软件作者：Tamrel</source>
        <translation>Author: Tamrel</translation>
    </message>
    <message>
        <source>作者博客：</source>
        <translation>Website: </translation>
    </message>
    <message>
        <source>软件简介：</source>
        <translation>About the program:</translation>
    </message>
    <message>
        <source>    本软件采用了多线程搜索，加快了搜索文件的速度，同时可以通过文件大小、文件属性、文件时间进行匹配搜索文件。</source>
        <translation>    Brevolt searches on many threads at once to find files fast, and can match files by size, attributes and date.</translation>
    </message>
    <message>
        <source>    &lt;重过滤&gt;功能（文件大小、文件属性、文件时间、路径匹配），如果你对你搜索出来的结果不满意，可以通过重过滤功能对搜索结果列表进行重新过滤（过滤前建议使用导出结果备份搜索结果）</source>
        <translation>    &lt;Refilter&gt; (size, attributes, date, path): when the results are not what you wanted, filter the result list again with new rules (export the results first to keep a copy).</translation>
    </message>
    <message>
        <source>    &lt;规则相反&gt;，选中后，不符合过滤规则的文件会在列表中显示，符合过滤规则的文件不会在列表中显示。</source>
        <translation>    &lt;Invert&gt;: when ticked, the list shows the files that fail the rules instead of those that pass them.</translation>
    </message>
    <message>
        <source>    &lt;导入结果&gt;，可以通过&lt;导入结果&gt;导入其它搜索工具的搜索结果用于进行重过滤。</source>
        <translation>    &lt;Import&gt;: brings in the results of other search tools, to refilter them.</translation>
    </message>
    <message>
        <source>    排序，更改排序方式会清空列表，使用前请注意。</source>
        <translation>    Sort order: changing it clears the list, so mind that before you change it.</translation>
    </message>
    <message>
        <source>执行</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>文件属性</source>
        <comment>context menu item</comment>
        <translation>Properties</translation>
    </message>
    <message>
        <source>定位文件</source>
        <translation>Show in folder</translation>
    </message>
    <message>
        <source>复制路径</source>
        <translation>Copy path</translation>
    </message>
    <message>
        <source>复制到..</source>
        <translation>Copy to...</translation>
    </message>
    <message>
        <source>移动到..</source>
        <translation>Move to...</translation>
    </message>
    <message>
        <source>所有盘符，包括固定硬盘、可移动磁盘、光驱</source>
        <translation>Every mounted volume: fixed disks, removable disks and optical drives</translation>
    </message>
    <message>
        <source>指定目录，多个目录用 ; 隔开</source>
        <translation>Folders to search, separated by ;</translation>
    </message>
    <message>
        <source>如果选中，那么匹配时只要文件存在打钩的属性就可以通过；<byte value="xd"/>
如果不选中，那么文件匹配时文件属性就一定要和选中的属性一样才能通过。</source>
        <translation>Pressed: a file passes when it has the ticked attributes, whatever else it has.
Not pressed: its attributes must be exactly the ticked ones.</translation>
    </message>
    <message>
        <source>重过滤：使用由用户设置的新规则对搜索结果进行过滤</source>
        <translation>Refilter: filter the search results by the rules set here</translation>
    </message>
    <message>
        <source>请选择要搜索的目录:</source>
        <translation>Choose a folder to search:</translation>
    </message>
    <message>
        <source>TXT (*.txt)</source>
        <translation>Text files (*.txt)</translation>
    </message>
    <message>
        <source>  修改排序方式会清空列表，是否继续 ?  </source>
        <translation>  Changing the sort order clears the list. Continue?  </translation>
    </message>
    <message>
        <source>  列表中共有 </source>
        <translation>  Files in the list: </translation>
    </message>
    <message>
        <source> 个文件 !  </source>
        <translation>.  </translation>
    </message>
    <message>
        <source>  过滤 - 文件大小填写出错 !  </source>
        <translation>  Rules: the size bounds are not valid.  </translation>
    </message>
    <message>
        <source>  确定停止搜索 ?  </source>
        <translation>  Stop the search?  </translation>
    </message>
    <message>
        <source>  请输入要搜索的文件类型 !  </source>
        <translation>  Enter the names to search for.  </translation>
    </message>
    <message>
        <source>  没有搜索结果 !  </source>
        <translation>  There are no search results.  </translation>
    </message>
    <message>
        <source>  文件大小、文件属性、文件时间、路径匹配四项至少要选择一项 !  </source>
        <translation>  Tick at least one rule: size, attributes, date or path.  </translation>
    </message>
    <message>
        <source>  文件大小填写出错 !  </source>
        <translation>  The size bounds are not valid.  </translation>
    </message>
    <message>
        <source>  用于匹配的文本不能为空 !  </source>
        <translation>  The text to match cannot be empty.  </translation>
    </message>
    <message>
        <source>  使用重过滤功能将删除原来的搜索结果，确定继续(为了防止用户点错，将切换到关于界面) ?  </source>
        <translation>  Refiltering removes the search results that fail the rules. Continue? (The About page is shown meanwhile, so that no click goes astray.)  </translation>
    </message>
    <message>
        <source>  文件大小不可能小于 0 字节 !  </source>
        <translation>  A file size cannot be less than 0 bytes.  </translation>
    </message>
    <message>
        <source>  导出搜索结果失败 !  </source>
        <translation>  Exporting the search results failed.  </translation>
    </message>
    <message>
        <source>  取消导出搜索结果 !  </source>
        <translation>  Export cancelled.  </translation>
    </message>
    <message>
        <source>  导出搜索结果成功，共有 </source>
        <translation>  Export done. Files written: </translation>
    </message>
    <message>
        <source> 个文件，另有 </source>
        <translation>; left out: </translation>
    </message>
    <message>
        <source> 个路径含换行符，无法写成一行，未导出 !  </source>
        <translation> (their paths hold a line break and cannot be written as one line).  </translation>
    </message>
    <message>
        <source>  搜索结果不为空，导入其它搜索结果将删除原来的搜索结果，确定继续 ?  </source>
        <translation>  The list is not empty: importing replaces its results. Continue?  </translation>
    </message>
    <message>
        <source>  导入搜索结果失败 !  </source>
        <translation>  Importing the search results failed.  </translation>
    </message>
    <message>
        <source>  有些文件可能已被删除，是否仅导入存在的文件路径 ?  </source>
        <translation>  Some files may have been deleted. Import only the paths that exist?  </translation>
    </message>
    <message>
        <source>  取消导入搜索结果 !  </source>
        <translation>  Import cancelled.  </translation>
    </message>
    <message>
        <source>  共有 </source>
        <translation>  Files imported: </translation>
    </message>
    <message>
        <source>  确定执行 </source>
        <translation>  Open </translation>
    </message>
    <message>
        <source> ?  </source>
        <translation>?  </translation>
    </message>
    <message>
        <source>  无法执行 </source>
        <translation>  Cannot open </translation>
    </message>
    <message>
        <source> !  </source>
        <translation>.  </translation>
    </message>
    <message>
        <source>  无法打开文件夹 </source>
        <translation>  Cannot open the folder </translation>
    </message>
    <message>
        <source>  无法读取 </source>
        <translation>  Cannot read the properties of </translation>
    </message>
    <message>
        <source> 的属性 : </source>
        <translation>: </translation>
    </message>
    <message>
        <source>  目标文件夹中已有 </source>
        <translation>  The target folder already holds </translation>
    </message>
    <message>
        <source> ，是否替换 ?  </source>
        <translation>. Replace it?  </translation>
    </message>
    <message>
        <source>  复制失败 : </source>
        <translation>  Copy failed: </translation>
    </message>
    <message>
        <source>  移动失败 : </source>
        <translation>  Move failed: </translation>
    </message>
    <message>
        <source>  复制完成，但 </source>
        <translation>  Copied, but </translation>
    </message>
    <message>
        <source>  移动完成，但 </source>
        <translation>  Moved, but </translation>
    </message>
    <message>
        <source>正在复制 </source>
        <translation>Copying </translation>
    </message>
    <message>
        <source>正在移动 </source>
        <translation>Moving </translation>
    </message>
    <message>
        <source>  </source>
        <translation>  </translation>
    </message>
    <message>
        <source>  请先取消导出搜索结果后再退出 !  </source>
        <translation>  Cancel the export before quitting.  </translation>
    </message>
    <message>
        <source>  请先取消导入搜索结果后再退出 !  </source>
        <translation>  Cancel the import before quitting.  </translation>
    </message>
    <message>
        <source>  请先停止重过滤后再退出 !  </source>
        <translation>  Stop the refilter before quitting.  </translation>
    </message>
    <message>
        <source>  以下目录无法搜索，已跳过 :</source>
        <translation>  These folders could not be searched and were left out:</translation>
    </message>
    <message>
        <source>  请先停止搜索后再退出 !  </source>
        <translation>  Stop the search before quitting.  </translation>
    </message>
    <message>
        <source>路径：</source>
        <translation>Path: </translation>
    </message>
    <message>
        <source>大小：</source>
        <translation>Size: </translation>
    </message>
    <message>
        <source>创建时间：</source>
        <translation>Created: </translation>
    </message>
    <message>
        <source>修改时间：</source>
        <translation>Modified: </translation>
    </message>
    <message>
        <source>访问时间：</source>
        <translation>Opened: </translation>
    </message>
    <message>
        <source>属性：</source>
        <translation>Attributes: </translation>
    </message>
    <message>
        <source>所有者：</source>
        <translation>Owner: </translation>
    </message>
    <message>
        <source>所属组：</source>
        <translation>Group: </translation>
    </message>
    <message>
        <source>权限：</source>
        <translation>Permissions: </translation>
    </message>
    <message>
        <source> 字节</source>
        <translation> bytes</translation>
    </message>
    <message>
        <source>只读</source>
        <translation>read-only</translation>
    </message>
    <message>
        <source>隐藏</source>
        <translation>hidden</translation>
    </message>
    <message>
        <source>系统</source>
        <translation>system</translation>
    </message>
    <message>
        <source>目录</source>
        <translation>directory</translation>
    </message>
    <message>
        <source>存档</source>
        <translation>archive</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>  源文件和目标文件相同 : </source>
        <translation>  Source and target are the same file: </translation>
    </message>
    <message>
        <source>  复制未完成，</source>
        <translation>  Copy incomplete: </translation>
    </message>
    <message>
        <source> 项未复制，例如 </source>
        <translation> items not copied, for example </translation>
    </message>
    <message>
        <source>  移动未完成，</source>
        <translation>  Move incomplete: </translation>
    </message>
    <message>
        <source> 项仍留在原处，例如 </source>
        <translation> items stay where they were, for example </translation>
    </message>
    <message>
        <source> ；其余已移到 </source>
        <translation>; the rest was moved to </translation>
    </message>
    <message>
        <source> : </source>
        <translation>: </translation>
    </message>
    <message>
        <source>无法访问 </source>
        <translation>Cannot reach </translation>
    </message>
    <message>
        <source>无法打开文件夹 </source>
        <translation>Cannot open the folder </translation>
    </message>
    <message>
        <source>无法打开 </source>
        <translation>Cannot open </translation>
    </message>
    <message>
        <source>无法创建 </source>
        <translation>Cannot create </translation>
    </message>
    <message>
        <source>无法读取 </source>
        <translation>Cannot read </translation>
    </message>
    <message>
        <source>无法写入 </source>
        <translation>Cannot write </translation>
    </message>
    <message>
        <source>无法移动到 </source>
        <translation>Cannot move to </translation>
    </message>
    <message>
        <source>无法删除 </source>
        <translation>Cannot remove </translation>
    </message>
    <message>
        <source>复制后有改动，未删除 </source>
        <translation>Changed after copying, not removed: </translation>
    </message>
    <message>
        <source>不能把文件夹放进它自己里面 </source>
        <translation>A folder cannot go into itself: </translation>
    </message>
    <message>
        <source>要替换的文件夹包含源文件 </source>
        <translation>The folder to replace holds the source: </translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>not enough disk space</translation>
    </message>
    <message>
        <source>没有权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>文件或文件夹不存在</source>
        <translation>no such file or folder</translation>
    </message>
    <message>
        <source>文件系统只读</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>文件已存在</source>
        <translation>file exists</translation>
    </message>
    <message>
        <source>不是文件夹</source>
        <translation>not a folder</translation>
    </message>
    <message>
        <source>  无法打开网址 </source>
        <translation>  Cannot open the address </translation>
    </message>
    <message>
        <source>要替换的项目是或含有挂载点 </source>
        <translation>The entry to replace is or holds the mount point: </translation>
    </message>
    <message>
        <source>因挂载点而保留 </source>
        <translation>Kept because of the mount point: </translation>
    </message>
    <message>
        <source>包含文字</source>
        <translation>Contains text</translation>
    </message>
    <message>
        <source>含二进制</source>
        <translation>Binaries too</translation>
    </message>
    <message>
        <source>    &lt;包含文字&gt;，查找内容含有该文字的文件（UTF-8、GB18030、带字节顺序标记的 UTF-16），不解开压缩包和文档格式（zip、docx、pdf）。</source>
        <translation>    &lt;Contains text&gt; finds the files whose content holds the text, in UTF-8, GB18030 or UTF-16 with a byte-order mark. No archive or document format (zip, docx, pdf) is unpacked: only the bytes of the file itself are read.</translation>
    </message>
    <message>
        <source>移至回收站</source>
        <translation>Move to Trash</translation>
    </message>
    <message>
        <source>  已复制 %1 项，以下 %2 项未复制或需要注意 :  </source>
        <translation>  Copied %1 items; the %2 below were not copied or need a look:  </translation>
    </message>
    <message>
        <source>  已移动 %1 项，以下 %2 项未移动或需要注意 :  </source>
        <translation>  Moved %1 items; the %2 below were not moved or need a look:  </translation>
    </message>
    <message>
        <source>……另有 %1 项</source>
        <translation>... and %1 more</translation>
    </message>
    <message>
        <source>目标文件夹中已有同名项，未替换</source>
        <translation>an item of that name is in the folder, not replaced</translation>
    </message>
    <message>
        <source>已取消，未处理</source>
        <translation>cancelled, left as it was</translation>
    </message>
    <message>
        <source>源文件和目标文件相同</source>
        <translation>source and target are the same file</translation>
    </message>
    <message>
        <source>%1 项未完成，例如 </source>
        <translation>%1 items not done, for example </translation>
    </message>
    <message>
        <source>已完成，但 </source>
        <translation>done, but </translation>
    </message>
    <message>
        <source>  确定将选中的 %1 个文件移至回收站 ?  </source>
        <translation>  Move the %1 selected files to the trash?  </translation>
    </message>
    <message>
        <source>  以下 %1 项未能移至回收站，仍在原处 :  </source>
        <translation>  These %1 items could not go to the trash and stay where they are:  </translation>
    </message>
    <message>
        <source>正在移至回收站 </source>
        <translation>Moving to the trash </translation>
    </message>
    <message>
        <source>此处没有可用的回收站</source>
        <translation>No trash can be used here</translation>
    </message>
    <message>
        <source>无法访问</source>
        <translation>Cannot reach</translation>
    </message>
    <message>
        <source>无法写入回收站信息</source>
        <translation>Cannot write the trash information</translation>
    </message>
    <message>
        <source>无法移入回收站</source>
        <translation>Cannot move into the trash</translation>
    </message>
    <message>
        <source>
  找不到 xdg-open：请安装 xdg-utils 软件包。  </source>
        <translation>
  xdg-open was not found: install the xdg-utils package.  </translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>%1 字节</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>读取文件信息 %1%</source>
        <translation>Reading file details %1%</translation>
    </message>
</context>
</TS>

/*
 * Checks that systemReason gives a fixed Chinese reason for common errno values, with EACCES and
 * EPERM sharing one, and passes any other value through as std::strerror text decoded from the
 * local 8-bit encoding.
 */
#include "window/system_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace brevolt {
namespace {

TEST(SystemReason, CommonReasonsInChineseTheRestAsTheSystemSaysThem) {
  struct Case {
    int errorNumber;
    QString reason;
  };
  const Case cases[] = {
      {ENOSPC, QStringLiteral("磁盘空间不足")},
      {EACCES, QStringLiteral("没有权限")},
      {EPERM, QStringLiteral("没有权限")},
      {ENOENT, QStringLiteral("文件或文件夹不存在")},
      {EROFS, QStringLiteral("文件系统只读")},
      {EEXIST, QStringLiteral("文件已存在")},
      {ENOTDIR, QStringLiteral("不是文件夹")},
      {EIO, QString::fromLocal8Bit(std::strerror(EIO))},
      {EFBIG, QString::fromLocal8Bit(std::strerror(EFBIG))},
  };
  for (const Case& c : cases) EXPECT_EQ(systemReason(c.errorNumber), c.reason) << c.errorNumber;
}

}  // namespace
}  // namespace brevolt

/*
 * Checks parsing of mountinfo text, the kernel and runtime file-system lists, the volume list
 * built from the mounts, its ';'-joined text form, and MountTable lookups. It uses three fixed
 * mountinfo texts and finally the running system. Each line holds mount id, parent id, device,
 * root within the file system, mount point, options, optional fields, a lone "-", then type,
 * source and super options. The parser takes the type after the "-" and decodes octal escapes in
 * the mount point. MountTable looks entries up by mount point, where a later line for the same
 * point replaces an earlier one.
 */
#include "platform/mounts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace brevolt {
namespace {

using Paths = std::vector<std::string>;

// A laptop: system trees, an EFI partition, a USB stick whose label has a blank, a NAS,
// user runtime mounts below /run and a mount point that holds ";".
constexpr std::string_view kDesktop =
    "22 28 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "23 28 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:13 - proc proc rw\n"
    "24 28 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8123456k,mode=755\n"
    "25 24 0:23 / /dev/pts rw,nosuid,noexec,relatime shared:3 - devpts devpts rw,gid=5,mode=620\n"
    "26 28 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1631436k\n"
    "28 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "29 22 0:6 / /sys/kernel/security rw,nosuid,nodev,noexec,relatime shared:8 - securityfs securityfs rw\n"
    "30 24 0:25 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs tmpfs rw,inode64\n"
    "32 22 0:27 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw\n"
    "36 23 0:31 / /proc/sys/fs/binfmt_misc rw,relatime shared:14 - autofs systemd-1 rw,fd=29\n"
    "59 28 259:4 / /boot rw,relatime shared:30 - ext4 /dev/nvme0n1p4 rw\n"
    "60 59 259:1 / /boot/efi rw,relatime shared:31 - vfat /dev/nvme0n1p1 rw,fmask=0077,dmask=0077\n"
    "62 28 259:3 / /home rw,relatime shared:33 - ext4 /dev/nvme0n1p3 rw\n"
    "64 28 0:35 / /tmp rw,nosuid,nodev shared:34 - tmpfs tmpfs rw,inode64\n"
    "70 28 8:17 / /media/anna/USB\\040Stick rw,nosuid,nodev,relatime shared:40 - vfat /dev/sdb1 rw,uid=1000\n"
    "75 26 0:50 / /run/user/1000 rw,nosuid,nodev,relatime shared:45 - tmpfs tmpfs rw,mode=700\n"
    "76 75 0:51 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:46 - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "77 75 0:52 / /run/user/1000/doc rw,nosuid,nodev,relatime shared:47 - fuse.portal portal rw\n"
    "80 28 0:55 / /mnt/nas rw,relatime shared:50 - nfs4 nas.local:/export rw,vers=4.2\n"
    "81 28 8:33 / /mnt/odd;name rw,relatime shared:51 - ext4 /dev/sdc1 rw\n";

// A container: overlay root, a masked /proc, file bind mounts of the runtime, volumes.
constexpr std::string_view kContainer =
    "612 540 0:58 / / rw,relatime master:303 - overlay overlay rw,lowerdir=/var/lib/docker/overlay2/l/AB:"
    "/var/lib/docker/overlay2/l/CD,upperdir=/var/lib/docker/overlay2/ef/diff,workdir=/var/lib/docker/overlay2/ef/work\n"
    "613 612 0:61 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw\n"
    "614 612 0:62 / /dev rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755\n"
    "616 612 0:64 / /sys ro,nosuid,nodev,noexec,relatime - sysfs sysfs ro\n"
    "617 616 0:30 / /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup rw\n"
    "619 614 0:65 / /dev/shm rw,nosuid,nodev,noexec,relatime - tmpfs shm rw,size=65536k\n"
    "620 612 254:1 /docker/volumes/data/_data /data rw,relatime - ext4 /dev/vda1 rw,discard\n"
    "621 612 254:1 /var/lib/docker/containers/abc/resolv.conf /etc/resolv.conf rw,relatime - ext4 /dev/vda1 rw\n"
    "622 612 254:1 /var/lib/docker/containers/abc/hostname /etc/hostname rw,relatime - ext4 /dev/vda1 rw\n"
    "624 612 254:1 /home/user/src /work rw,relatime - ext4 /dev/vda1 rw\n"
    "541 613 0:61 /bus /proc/bus ro,nosuid,nodev,noexec,relatime - proc proc rw\n"
    "542 613 0:66 /null /proc/kcore rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755\n";

// A machine with snaps: squashfs images, snapd's namespaces, a mount point mounted twice,
// a second mount over "/", and a final line without a newline.
constexpr std::string_view kSnaps =
    "25 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "100 25 7:0 / /snap/core22/1122 ro,nodev,relatime shared:50 - squashfs /dev/loop0 ro\n"
    "101 25 7:1 / /snap/firefox/3836 ro,nodev,relatime shared:51 - squashfs /dev/loop1 ro\n"
    "103 26 0:45 / /run/snapd/ns rw,nosuid,nodev,noexec,relatime - tmpfs tmpfs rw\n"
    "104 103 0:4 mnt:[4026532577] /run/snapd/ns/firefox.mnt rw - nsfs nsfs rw\n"
    "105 25 0:46 /@home /home rw,relatime shared:60 - btrfs /dev/sda3 rw,subvol=/@home\n"
    "106 25 0:47 / /var/snap/firefox/common/host-hunspell ro,noexec,relatime shared:61 - ext4 /dev/sda2 ro\n"
    "107 105 0:46 /@home /home rw,relatime shared:60 - btrfs /dev/sda3 rw,subvol=/@home\n"
    "108 1 8:5 / / rw,relatime - xfs /dev/sda5 rw\n"
    "109 25 0:48 / /srv/data rw,relatime - zfs tank/data rw";

TEST(Mounts, ParseDecodesEscapesAndFindsTheType) {
  const std::vector<MountEntry> mounts = parseMountInfo(kDesktop);
  // All twenty desktop lines are well formed, so each yields one entry in input order: index 14 is
  // the USB line and index 16 the gvfs line.
  ASSERT_EQ(mounts.size(), 20u);
  EXPECT_EQ(mounts[0].mountPoint, "/sys");
  EXPECT_EQ(mounts[0].fsType, "sysfs");
  // "\040" is octal for a space, and it is decoded into the mount point.
  EXPECT_EQ(mounts[14].mountPoint, "/media/anna/USB Stick");
  EXPECT_EQ(mounts[14].fsType, "vfat");
  // The type is the whole field after "-", dots included.
  EXPECT_EQ(mounts[16].fsType, "fuse.gvfsd-fuse");

  // No optional fields, several optional fields, tab and backslash escapes, broken lines.
  const std::vector<MountEntry> odd = parseMountInfo(
      "1 0 8:1 / /a\\011b\\134c rw - ext4 /dev/x rw\n"
      "2 1 8:1 / /m rw shared:1 master:2 propagate_from:3 - xfs /dev/y rw\n"
      "garbage line\n"
      "\n"
      "3 1 8:1 / /no-separator rw shared:1 ext4 /dev/z rw\n"
      "4 1 8:1 / /cut rw -\n"
      "5 1 8:1 / /trailing\\04 rw - ext4 /dev/w rw\n");
  ASSERT_EQ(odd.size(), 3u);
  // "\011" decodes to a tab and "\134" to a backslash.
  EXPECT_EQ(odd[0].mountPoint, "/a\tb\\c");
  EXPECT_EQ(odd[1].mountPoint, "/m");
  EXPECT_EQ(odd[1].fsType, "xfs");
  // "\04" has only two octal digits, so it is kept as written instead of being decoded.
  EXPECT_EQ(odd[2].mountPoint, "/trailing\\04");
  EXPECT_TRUE(parseMountInfo("").empty());
}

TEST(Mounts, FileSystemLists) {
  for (const char* type : {"proc", "sysfs", "cgroup2", "autofs", "nsfs", "efivarfs", "selinuxfs"}) {
    EXPECT_TRUE(isKernelFileSystem(type)) << type;
  }
  for (const char* type : {"tmpfs", "ramfs", "squashfs", "fuse.portal", "fuse.gvfsd-fuse"}) {
    EXPECT_TRUE(isRuntimeFileSystem(type)) << type;
    // For these types the runtime list and the kernel list do not overlap.
    EXPECT_FALSE(isKernelFileSystem(type)) << type;
  }
  // fuse.sshfs shows that only some fuse types count as runtime ones. "proc2" shows that matching
  // is on the whole name, not a prefix.
  for (const char* type : {"ext4", "btrfs", "vfat", "nfs4", "fuse.sshfs", "overlay", "", "proc2"}) {
    EXPECT_FALSE(isKernelFileSystem(type)) << type;
    EXPECT_FALSE(isRuntimeFileSystem(type)) << type;
  }
}

TEST(Mounts, VolumesOfFixtures) {
  // "/" comes first although its line is sixth, and the rest keep input order. Kernel, tmpfs and
  // fuse runtime mounts drop out, and the USB point comes back decoded. The ext4 mount at
  // /mnt/odd;name is left out; only its ';' sets it apart from /home, and ';' is the separator
  // volumesRootsText writes.
  EXPECT_EQ(mountedVolumes(kDesktop),
            (Paths{"/", "/boot", "/boot/efi", "/home", "/media/anna/USB Stick", "/mnt/nas"}));
  // "/" and "/home" each appear once, though each is mounted twice. Squashfs images, the nsfs and
  // the tmpfs below /run drop out, while a read-only ext4 mount stays. The last line is read even
  // without a newline.
  EXPECT_EQ(mountedVolumes(kSnaps),
            (Paths{"/", "/home", "/var/snap/firefox/common/host-hunspell", "/srv/data"}));

  // The container's file bind mounts are no directories.
  const std::set<std::string> files{"/etc/resolv.conf", "/etc/hostname"};
  // The predicate calls every path a directory except the two bind-mounted files, which
  // mountedVolumes then leaves out.
  const auto isDirectory = [&files](const std::string& path) { return files.count(path) == 0; };
  // The overlay root counts as "/". /proc/bus (proc) and /proc/kcore (tmpfs) are dropped by their
  // type.
  EXPECT_EQ(mountedVolumes(kContainer, isDirectory), (Paths{"/", "/data", "/work"}));

  // With no mounts at all, the list still holds "/".
  EXPECT_EQ(mountedVolumes(""), (Paths{"/"}));
  // "/proc2" and "/devices" are kept, because names that merely start like /proc or /dev are not
  // treated as them.
  EXPECT_EQ(mountedVolumes("1 0 8:1 / /proc2 rw - ext4 a rw\n2 0 8:1 / /devices rw - ext4 b rw\n"),
            (Paths{"/", "/proc2", "/devices"}));
}

TEST(Mounts, RootsText) {
  // Every root is followed by ';', the last one included; an empty list gives an empty string.
  EXPECT_EQ(volumesRootsText({"/", "/boot", "/home"}), "/;/boot;/home;");
  EXPECT_EQ(volumesRootsText({}), "");
}

TEST(Mounts, TableFindsMountPointsAndTheLastMountWins) {
  // kSnaps ends without a newline, so the leading "\n" keeps the extra line from joining its last
  // line. The extra line mounts tmpfs over /home a third time.
  const MountTable table(std::string(kSnaps) + "\n110 105 0:49 / /home tmpfs rw - tmpfs tmpfs rw\n");
  ASSERT_NE(table.mountAt("/home"), nullptr);
  // Of the three /home mounts the last line wins, giving tmpfs. Likewise "/" gives the later xfs,
  // not ext4.
  EXPECT_EQ(table.mountAt("/home")->fsType, "tmpfs");
  EXPECT_EQ(table.mountAt("/")->fsType, "xfs");
  // A trailing slash names the same mount point.
  EXPECT_EQ(table.mountAt("/home/"), table.mountAt("/home"));
  EXPECT_EQ(table.mountAt("/hom"), nullptr);
  // Lookups are exact, so neither a prefix of a mount point nor a path below one finds an entry.
  EXPECT_EQ(table.mountAt("/home/user"), nullptr);
  EXPECT_EQ(table.mountAt(""), nullptr);
  // nsfs is a kernel type and squashfs is not; a path with no mount gives false.
  EXPECT_TRUE(table.isKernelMountPoint("/run/snapd/ns/firefox.mnt"));
  EXPECT_FALSE(table.isKernelMountPoint("/snap/core22/1122"));
  EXPECT_FALSE(table.isKernelMountPoint("/nowhere"));

  const MountTable desktop(kDesktop);
  ASSERT_NE(desktop.mountAt("/media/anna/USB Stick"), nullptr);
  EXPECT_TRUE(desktop.isKernelMountPoint("/proc"));
  // A default-constructed table has no entries, not even "/".
  EXPECT_EQ(MountTable().mountAt("/"), nullptr);
}

TEST(Mounts, MayEnterStaysOnTheVolumeOrOutOfKernelFileSystems) {
  const MountTable table(kDesktop);
  const struct {
    const char* dir;
    bool volumeSearch;
    bool typedRoots;
  } cases[] = {
      {"/home", false, true},     // another volume: walked as its own root
      {"/tmp", false, true},      // tmpfs: only typed roots reach it
      {"/proc", false, false},
      {"/sys/fs/cgroup", false, false},
      {"/run/user/1000/gvfs", false, true},
      {"/home/anna", true, true},  // no mount point
      {"/usr", true, true},
  };
  for (const auto& c : cases) {
    // With true, as in a volume search, any mount point is refused, since other volumes are walked
    // as their own roots. With false, only kernel file systems are refused. Plain directories with
    // no mount pass both.
    EXPECT_EQ(table.mayEnter(c.dir, true), c.volumeSearch) << c.dir;
    EXPECT_EQ(table.mayEnter(c.dir, false), c.typedRoots) << c.dir;
  }
}

TEST(Mounts, RunningSystem) {
  // Reads the mounts of the machine running the test, so it needs proc mounted at /proc.
  const std::vector<std::string> volumes = currentMountedVolumes();
  ASSERT_FALSE(volumes.empty());
  // "/" comes first on the live system too.
  EXPECT_EQ(volumes.front(), "/");
  const MountTable table = MountTable::current();
  ASSERT_NE(table.mountAt("/"), nullptr);
  EXPECT_TRUE(table.isKernelMountPoint("/proc"));
}

}  // namespace
}  // namespace brevolt

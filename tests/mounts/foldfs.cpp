// SPDX-License-Identifier: MIT
// foldfs: a small case-insensitive, case-preserving file system in memory,
// for tests. Names compare with A-Z folded to a-z; renameat2 honours
// RENAME_NOREPLACE; hard links, symbolic links and FIFOs work.
//
// Started with --libfuse-numbers it is instead a file system as sshfs and
// many others are: case-sensitive, refusing RENAME_NOREPLACE (EINVAL, so a
// run takes the link path), its inode numbers libfuse's own (no use_ino).
// libfuse numbers nodes, not files: a new link of a file gets a number of
// its own, and a node the kernel forgets gets a new one when looked up again.
//
// The file "/.control" (never listed) steers it. Writing a line arms a rule
// for the Nth operation that changes the tree (create, mknod, mkdir, link,
// symlink, rename, unlink, rmdir), counted from the write:
//   pause N         block that operation until "resume" is written; if the
//                   caller gets a signal meanwhile it fails with EINTR, undone
//   create N PATH   first create PATH (a file holding "intruder")
//   fail N ERRNO    fail it with ERRNO, undone
//   resume          release a paused operation
//   reset           drop every rule not reached yet
//   noreplace 0|1   refuse RENAME_NOREPLACE (EINVAL), as sshfs and bindfs
//                   do, or honour it again
//   delay MS        from now on, make every operation take MS milliseconds
//                   more (0: none), as a round trip to a server would
// Reading it gives "paused P changes C lists L created N calls K": whether
// an operation waits, the operations counted so far, the directories opened
// for listing, the files the rules created, and every call the kernel made
// (a look-up, a getattr, a read of a directory ...), the control file's own
// left out.
//
//   foldfs [--libfuse-numbers] [--delay=MS] MOUNTPOINT [fuse options]
#define FUSE_USE_VERSION 35
#include <fuse.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Serves a tree of nodes kept in memory through FUSE callbacks, which return 0 or a count on
// success and a negative errno on failure. One mutex guards the tree, the counters and the rules.
// Operations that change the tree take the lock, pass through Change, where an armed rule may
// pause or fail them, and only then look up and edit entries. Open stores a heap-allocated shared
// pointer in the file handle, Read and Write use it, and Release frees it; handle 0 stands for the
// control file.
struct Node {
  mode_t mode;
  std::string data;  // a file's bytes, a link's target
  nlink_t links = 1;
  ino_t ino;
  struct Entry {
    std::string name;  // as created or last renamed
    std::shared_ptr<Node> node;
  };
  std::map<std::string, Entry> children;  // by folded name
};

// Guards all the mutable state below. A callback holds it to its end, except that a paused
// operation gives it up while it waits.
std::mutex mutex;
std::condition_variable resumed;
ino_t next_ino = 1;
// The root starts with two links, as other directories do, and takes the first inode number, so
// `next_ino` must be defined above it.
const auto root = std::make_shared<Node>(Node{S_IFDIR | 0755, "", 2, next_ino++, {}});

struct Rule {
  // The value of `changes` at which the rule fires, not the N that was written; Write adds the
  // current count.
  unsigned long at;
  std::string action, argument;
};
std::vector<Rule> rules;
// `changes` counts attempts, including ones that then fail; `created` counts only files a rule
// really added.
unsigned long changes = 0, lists = 0, created = 0;
bool paused = false;

constexpr const char* kControl = "/.control";

// --libfuse-numbers
bool libfuse_numbers = false;
bool no_replace = true;

std::atomic<unsigned long> calls = 0;
std::atomic<unsigned> delay_ms = 0;

// Every call the kernel makes on a path other than the control file's: counted,
// and made to take the delay asked for, outside the lock, so that calls from
// several threads wait side by side as they would on a server.
void Call(const char* path) {
  if (path && std::strcmp(path, kControl) == 0) return;
  ++calls;
  if (const unsigned ms = delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string Folded(std::string s) {
  if (libfuse_numbers) return s;
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Call with the lock held, since `next_ino` is a plain counter.
std::shared_ptr<Node> NewNode(mode_t mode, std::string data = {}) {
  return std::make_shared<Node>(Node{mode, std::move(data), 1, next_ino++, {}});
}

// The directory holding the last component of `path`, and that component.
int Parent(const char* path, std::shared_ptr<Node>& dir, std::string& leaf) {
  // Walks down from the root one component at a time: for "/a/B/c" it ends with the node of "/a/B"
  // in `dir` and "c" in `leaf`. The last component need not exist, so callers can use this for
  // names they are about to create.
  dir = root;
  std::string rest(path);
  for (;;) {
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) break;
    const auto it = dir->children.find(Folded(rest.substr(0, slash)));
    if (it == dir->children.end()) return -ENOENT;
    // A symbolic link in the middle of a path is refused as well; links are not followed here.
    if (!S_ISDIR(it->second.node->mode)) return -ENOTDIR;
    dir = it->second.node;
    rest.erase(0, slash + 1);
  }
  leaf = rest;
  // For "/" the leaf is empty, which callers have to allow for.
  return leaf.size() > 255 ? -ENAMETOOLONG : 0;
}

// Returns null both when the entry is missing and when its parent cannot be reached. The pointer
// leads into the parent's map: it survives changes to other entries, but not the erasing of its
// own, and is good only while the lock is held.
Node::Entry* Find(const char* path, std::shared_ptr<Node>* parent = nullptr) {
  std::shared_ptr<Node> dir;
  std::string leaf;
  if (Parent(path, dir, leaf) != 0) return nullptr;
  if (parent) *parent = dir;
  const auto it = dir->children.find(Folded(leaf));
  return it == dir->children.end() ? nullptr : &it->second;
}

std::shared_ptr<Node> Lookup(const char* path) {
  // The root has no entry in a parent's map, so Find cannot return it.
  if (std::strcmp(path, "/") == 0) return root;
  Node::Entry* entry = Find(path);
  return entry ? entry->node : nullptr;
}

// Leaves the link count alone; a caller adding a second name for a node must raise it.
int Add(const char* path, std::shared_ptr<Node> node) {
  std::shared_ptr<Node> dir;
  std::string leaf;
  if (int error = Parent(path, dir, leaf)) return error;
  // The control file's name is reserved in any spelling and in any directory, because only the
  // leaf is compared.
  if (leaf.empty() || Folded("/" + leaf) == kControl) return -EEXIST;
  // emplace does not overwrite, so adding "README" beside "readme" fails with EEXIST.
  if (!dir->children.emplace(Folded(leaf), Node::Entry{leaf, std::move(node)}).second)
    return -EEXIST;
  return 0;
}

// Applies the rules armed for the operation about to run; nonzero fails it.
int Change(std::unique_lock<std::mutex>& lock) {
  // The count goes up before the operation is known to be possible, and stays up if it fails.
  const unsigned long now = ++changes;
  // Iterates over a copy, because a pause releases the lock and a write to the control file may
  // then add or clear rules. Rules for the same number run in the order they were armed, until one
  // fails the operation. Fired rules stay in the list but do not fire again, as the count only
  // grows.
  for (const Rule& rule : std::vector<Rule>(rules)) {
    if (rule.at != now) continue;
    if (rule.action == "create") {
      // Goes straight to Add, so the file a rule creates is not counted as a change itself. An
      // existing name or a missing parent leaves `created` as it was.
      created += Add(rule.argument.c_str(), NewNode(S_IFREG | 0644, "intruder")) == 0;
    } else if (rule.action == "fail") {
      // ERRNO is given as a number: argument 5 makes the operation return -5.
      return -std::stoi(rule.argument);
    } else if (rule.action == "pause") {
      paused = true;
      while (paused) {
        // Waiting releases the lock, so the write of "resume" can get in. The short timeout is
        // needed because a signal to the caller does not wake the condition variable;
        // fuse_interrupted has to be polled.
        resumed.wait_for(lock, std::chrono::milliseconds(10));
        // `paused` is tested again first, so an operation already resumed goes ahead even if a
        // signal has come too.
        if (paused && fuse_interrupted()) {
          paused = false;
          // The callers have not touched the tree yet, so returning here leaves nothing to undo.
          return -EINTR;
        }
      }
    }
  }
  return 0;
}

void Fill(const Node& node, struct stat* st) {
  *st = {};
  st->st_mode = node.mode;
  st->st_nlink = node.links;
  st->st_ino = node.ino;
  st->st_size = off_t(node.data.size());
  // Counted in 512-byte units, rounded up: 513 bytes take 2 blocks.
  st->st_blocks = (st->st_size + 511) / 512;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  Call(path);
  std::lock_guard lock(mutex);
  if (std::strcmp(path, kControl) == 0) {
    *st = {};
    st->st_mode = S_IFREG | 0666;
    st->st_nlink = 1;
    return 0;
  }
  const auto node = Lookup(path);
  if (!node) return -ENOENT;
  Fill(*node, st);
  return 0;
}

int ReadLink(const char* path, char* buffer, size_t size) {
  Call(path);
  std::lock_guard lock(mutex);
  const auto node = Lookup(path);
  if (!node) return -ENOENT;
  if (!S_ISLNK(node->mode)) return -EINVAL;
  std::snprintf(buffer, size, "%s", node->data.c_str());
  return 0;
}

int Make(const char* path, mode_t mode, std::string data = {}) {
  Call(path);
  std::unique_lock lock(mutex);
  if (int error = Change(lock)) return error;
  auto node = NewNode(mode, std::move(data));
  if (S_ISDIR(mode)) node->links = 2;
  return Add(path, node);
}

int MkNod(const char* path, mode_t mode, dev_t) {
  return Make(path, mode);
}
int MkDir(const char* path, mode_t mode) {
  // Keeps only the permission bits from the caller and sets the directory type itself.
  return Make(path, S_IFDIR | (mode & 07777));
}
int SymLink(const char* target, const char* path) {
  // The target is stored as the node's data, so the reported size of a link is the length of its
  // target.
  return Make(path, S_IFLNK | 0777, target);
}

int Remove(const char* path, bool directory) {
  Call(path);
  std::unique_lock lock(mutex);
  if (int error = Change(lock)) return error;
  std::shared_ptr<Node> dir;
  Node::Entry* entry = Find(path, &dir);
  if (!entry) return -ENOENT;
  Node& node = *entry->node;
  if (directory && !S_ISDIR(node.mode)) return -ENOTDIR;
  if (!directory && S_ISDIR(node.mode)) return -EISDIR;
  if (directory && !node.children.empty()) return -ENOTEMPTY;
  --node.links;
  dir->children.erase(Folded(entry->name));
  return 0;
}

int Unlink(const char* path) {
  return Remove(path, false);
}
int RmDir(const char* path) {
  return Remove(path, true);
}

int Rename(const char* from, const char* to, unsigned int flags) {
  Call(from);
  std::unique_lock lock(mutex);
  if (flags & ~unsigned(RENAME_NOREPLACE)) return -EINVAL;
  if (!no_replace && flags != 0) return -EINVAL;
  if (int error = Change(lock)) return error;
  std::shared_ptr<Node> from_dir, to_dir;
  std::string leaf;
  Node::Entry* source = Find(from, &from_dir);
  if (!source) return -ENOENT;
  if (int error = Parent(to, to_dir, leaf)) return error;
  const std::string key = Folded(leaf);
  const auto taken = to_dir->children.find(key);
  if (taken != to_dir->children.end()) {
    if (flags & RENAME_NOREPLACE) return -EEXIST;
    if (&taken->second == source) {  // another spelling of the same entry
      source->name = leaf;
      return 0;
    }
    const Node& old = *taken->second.node;
    if (S_ISDIR(old.mode) && !S_ISDIR(source->node->mode)) return -EISDIR;
    if (!S_ISDIR(old.mode) && S_ISDIR(source->node->mode)) return -ENOTDIR;
    if (!old.children.empty()) return -ENOTEMPTY;
  }
  if (S_ISDIR(source->node->mode) && (Folded(to) + "/").rfind(Folded(from) + "/", 0) == 0)
    return -EINVAL;  // into itself
  Node::Entry moved{leaf, source->node};
  from_dir->children.erase(Folded(source->name));
  if (taken != to_dir->children.end()) --taken->second.node->links;
  to_dir->children[key] = std::move(moved);
  return 0;
}

int Link(const char* from, const char* to) {
  Call(from);
  std::unique_lock lock(mutex);
  if (int error = Change(lock)) return error;
  const auto node = Lookup(from);
  if (!node) return -ENOENT;
  if (S_ISDIR(node->mode)) return -EPERM;
  if (int error = Add(to, node)) return error;
  ++node->links;
  return 0;
}

int ChMod(const char* path, mode_t mode, fuse_file_info*) {
  Call(path);
  std::lock_guard lock(mutex);
  const auto node = Lookup(path);
  if (!node) return -ENOENT;
  node->mode = (node->mode & S_IFMT) | (mode & 07777);
  return 0;
}

int ChOwn(const char*, uid_t, gid_t, fuse_file_info*) {
  Call(nullptr);
  return 0;
}
int UTimeNs(const char*, const timespec*, fuse_file_info*) {
  Call(nullptr);
  return 0;
}

// An open file holds its node, so a file removed while open stays readable.
int OpenFile(const char* path, fuse_file_info* fi) {
  std::lock_guard lock(mutex);
  if (std::strcmp(path, kControl) == 0) {
    fi->direct_io = 1;
    fi->fh = 0;
    return 0;
  }
  const auto node = Lookup(path);
  if (!node) return -ENOENT;
  if (fi->flags & O_TRUNC) node->data.clear();
  fi->fh = reinterpret_cast<uint64_t>(new std::shared_ptr<Node>(node));
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  Call(path);
  return OpenFile(path, fi);
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  Call(path);
  {
    std::unique_lock lock(mutex);
    if (!Lookup(path)) {
      if (int error = Change(lock)) return error;
      if (int error = Add(path, NewNode(S_IFREG | (mode & 07777)))) return error;
    } else if (fi->flags & O_EXCL) {
      return -EEXIST;
    }
  }
  return OpenFile(path, fi);
}

int Release(const char*, fuse_file_info* fi) {
  if (fi->fh != 0) Call(nullptr);
  std::lock_guard lock(mutex);
  delete reinterpret_cast<std::shared_ptr<Node>*>(fi->fh);
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (fi->fh != 0) Call(nullptr);
  std::lock_guard lock(mutex);
  std::string status;
  const std::string* data = &status;
  if (fi->fh == 0) {
    status = "paused " + std::to_string(paused) + " changes " + std::to_string(changes) +
             " lists " + std::to_string(lists) + " created " + std::to_string(created) + " calls " +
             std::to_string(calls) + "\n";
  } else {
    data = &(*reinterpret_cast<std::shared_ptr<Node>*>(fi->fh))->data;
  }
  if (offset >= off_t(data->size())) return 0;
  const size_t n = std::min(size, data->size() - size_t(offset));
  std::memcpy(buffer, data->data() + offset, n);
  return int(n);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (fi->fh != 0) Call(nullptr);
  std::lock_guard lock(mutex);
  if (fi->fh == 0) {
    std::istringstream lines(std::string(buffer, size));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      Rule rule{};
      words >> rule.action >> rule.at >> rule.argument;
      if (rule.action == "resume") {
        paused = false;
        resumed.notify_all();
      } else if (rule.action == "reset") {
        rules.clear();
      } else if (rule.action == "noreplace") {
        no_replace = rule.at != 0;
      } else if (rule.action == "delay") {
        delay_ms = unsigned(rule.at);
      } else if (rule.action == "pause" || rule.action == "create" || rule.action == "fail") {
        rule.at += changes;
        rules.push_back(rule);
      } else {
        return -EINVAL;
      }
    }
    return int(size);
  }
  std::string& data = (*reinterpret_cast<std::shared_ptr<Node>*>(fi->fh))->data;
  if (data.size() < size_t(offset) + size) data.resize(size_t(offset) + size);
  std::memcpy(data.data() + offset, buffer, size);
  return int(size);
}

int Truncate(const char* path, off_t size, fuse_file_info*) {
  Call(path);
  std::lock_guard lock(mutex);
  if (std::strcmp(path, kControl) == 0) return 0;
  const auto node = Lookup(path);
  if (!node) return -ENOENT;
  node->data.resize(size_t(size));
  return 0;
}

int OpenDir(const char* path, fuse_file_info*) {
  Call(path);
  std::lock_guard lock(mutex);
  const auto node = Lookup(path);
  if (!node) return -ENOENT;
  if (!S_ISDIR(node->mode)) return -ENOTDIR;
  ++lists;
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  Call(path);
  std::lock_guard lock(mutex);
  const auto node = Lookup(path);
  if (!node) return -ENOENT;
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
  for (const auto& [key, entry] : node->children) {
    struct stat st;
    Fill(*entry.node, &st);
    fill(buffer, entry.name.c_str(), &st, 0, fuse_fill_dir_flags(0));
  }
  return 0;
}

int StatFs(const char*, struct statvfs* st) {
  Call(nullptr);
  *st = {};
  st->f_bsize = st->f_frsize = 4096;
  st->f_blocks = st->f_bfree = st->f_bavail = 1 << 20;
  st->f_files = st->f_ffree = 1 << 20;
  st->f_namemax = 255;
  return 0;
}

void* Init(fuse_conn_info*, fuse_config* config) {
  // Nothing cached in the kernel: another spelling of a name must always
  // reach the folded lookup here.
  config->use_ino = !libfuse_numbers;
  config->hard_remove = 1;
  config->entry_timeout = config->attr_timeout = config->negative_timeout = 0;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  for (bool more = true; more && argc > 1;) {
    if (std::strcmp(argv[1], "--libfuse-numbers") == 0) {
      libfuse_numbers = true;
      no_replace = false;
    } else if (std::strncmp(argv[1], "--delay=", 8) == 0) {
      delay_ms = unsigned(std::strtoul(argv[1] + 8, nullptr, 10));
    } else {
      more = false;
      continue;
    }
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readlink = ReadLink;
  ops.mknod = MkNod;
  ops.mkdir = MkDir;
  ops.unlink = Unlink;
  ops.rmdir = RmDir;
  ops.symlink = SymLink;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = ChMod;
  ops.chown = ChOwn;
  ops.truncate = Truncate;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.release = Release;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.init = Init;
  ops.create = Create;
  ops.utimens = UTimeNs;
  return fuse_main(argc, argv, &ops, nullptr);
}

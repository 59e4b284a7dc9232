/*
 * Starts a helper program through an elevation command, feeds it a request and collects its
 * reports. The way in is run_as_admin: elevation() picks the command and the helper,
 * trusted_helper checks and resolves the helper's path, and run_helper spawns the command with a
 * pipe for each standard stream. The request is written and the errors are read on threads of
 * their own while the calling thread reads the report, and the child is waited for last.
 * run_helper does not judge the exit code; run_failure words it as an error.
 */
#include "disk/clean/admin_delete.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "disk/clean/aside_record.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

extern char** environ;

namespace disk {

namespace {

constexpr const char* kHelperName = "molvara-admin-helper";
constexpr const char* kPromptDismissedText = "cancelado: a senha de administrador não foi dada";
constexpr const char* kSystemRefused = "o sistema recusou: ";
constexpr const char* kUntrustedHelper = "o auxiliar de administrador não é de confiança (";
constexpr const char* kInstallIt = "); instale o programa (cmake --install) para apagar como administrador";

// The running program's folder, with its trailing "/"; empty when unknown.
std::string program_folder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string exe(buf, static_cast<std::size_t>(n));
  // "/opt/app/bin/prog" gives "/opt/app/bin/"; callers append a name straight after the slash.
  return exe.substr(0, exe.rfind('/') + 1);
}

// Writes everything; a reader that went away ends the writing (its pipe error is not a signal).
void write_all(util::UniqueFd fd, std::string data) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // Blocked for this thread only: a write to a closed pipe then returns EPIPE instead of ending
  // the whole process.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::size_t at = 0;
  while (at < data.size()) {
    ssize_t n = ::write(fd.get(), data.data() + at, data.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  // The reader sees the end of its input only once this descriptor is closed.
  fd.reset();
  // Take back a SIGPIPE this thread caused, so it is not delivered once unblocked.
  timespec none{0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &none) > 0) {
  }
}

// Reads until every write end of the pipe is closed; a read error ends it too, keeping what came
// before.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

Elevation elevation() {
  Elevation e{"/usr/bin/pkexec", {}};
#ifdef MOLVARA_ADMIN_OVERRIDES
  // Replaces the command alone: the search for the helper below still runs unless the helper is
  // named as well.
  if (const char* p = std::getenv("MOLVARA_ELEVATE"); p && *p) e.program = p;
  if (const char* h = std::getenv("MOLVARA_ADMIN_HELPER"); h && *h) {
    e.helper = h;
    return e;
  }
#endif
  // Whichever is found, the helper-location check judges it before it runs as root.
  if (const std::string dir = program_folder(); !dir.empty())
    for (std::string at : {dir + kHelperName, dir + MOLVARA_HELPER_FROM_PROGRAM + "/" + kHelperName})
      if (::access(at.c_str(), X_OK) == 0) {
        e.helper = std::move(at);
        return e;
      }
  // Not looked for here: when nothing is there either, trusted_helper fails on resolving it.
  e.helper = std::string(MOLVARA_HELPER_DIR) + "/" + kHelperName;
  return e;
}

std::string helper_records() {
#ifdef MOLVARA_ADMIN_OVERRIDES
  return aside_folder(std::getenv("MOLVARA_ASIDE_DIR"));
#else
  return aside_folder(nullptr);
#endif
}

util::Result<std::string> trusted_helper(const std::string& path) {
  char* resolved = path.find('\0') == std::string::npos ? ::realpath(path.c_str(), nullptr) : nullptr;
  if (!resolved) return util::fail(path + ": " + std::strerror(errno));
  const std::string real(resolved);
  std::free(resolved);
  std::string at = real;
  bool file = true;
  // Climbs from the file to the root: for /usr/lib/helper it checks that, then /usr/lib, /usr and
  // /, since whoever can write to a folder above could swap what lies below.
  while (true) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) return util::fail(at + ": " + std::strerror(errno));
    if (file && !S_ISREG(st.st_mode)) return util::fail(at + " não é um ficheiro");
    if (st.st_uid != 0) return util::fail(at + " não pertence ao root");
    // A root-owned folder of mode 1777 passes, but the bit excuses nothing on the helper file
    // itself.
    const bool shared_but_sticky = !file && (st.st_mode & S_ISVTX);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !shared_but_sticky)
      return util::fail(at + " pode ser alterado por outros utilizadores");
    if (at == "/") return real;
    const std::size_t slash = at.rfind('/');
    // The parent of "/usr" is "/", where substr would give an empty path.
    at = slash == 0 ? "/" : at.substr(0, slash);
    file = false;
  }
}

util::Result<HelperRun> run_helper(const Elevation& how, const AdminRequest& request) {
  return run_helper(how, encode(request));
}

util::Result<HelperRun> run_helper(const Elevation& how, std::string input) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return util::fail(std::strerror(errno));
  util::UniqueFd in_read(in[0]), in_write(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return util::fail(std::strerror(errno));
  util::UniqueFd out_read(out[0]), out_write(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return util::fail(std::strerror(errno));
  util::UniqueFd err_read(err[0]), err_write(err[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on 0, 1 and 2 lose the close-on-exec flag, so the child keeps these three and
  // none of the original pipe ends.
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  std::string program = how.program, helper = how.helper;
  char* argv[] = {program.data(), helper.data(), nullptr};
  pid_t pid = -1;
  // Looked up on the search path when it is a bare name, never through a shell.
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return util::fail(std::string(std::strerror(rc)));
  // The parent must drop its copies of the child's ends: while it held a write end, read_all would
  // never see the end of the stream.
  in_read.reset();
  out_write.reset();
  err_write.reset();

  // All three streams move at once, because a full pipe blocks its writer: sending the whole
  // request before reading could leave both processes waiting on each other.
  std::thread writer(write_all, std::move(in_write), std::move(input));
  std::string errors;
  std::thread error_reader([&errors, fd = err_read.get()] { errors = read_all(fd); });
  std::string report = read_all(out_read.get());
  // `errors` is filled by that thread, so it may be read only after this join.
  error_reader.join();
  writer.join();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  HelperRun run;
  // An exit with 126 gives exit_code 126 and signal 0; a SIGKILL gives -1 and 9.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.error_output = util::lossy_utf8(errors);
  run.reports = decode_reports(report);
  return run;
}

util::Result<HelperRun> run_as_admin(const AdminRequest& request) {
  Elevation how = elevation();
  auto helper = trusted_helper(how.helper);
  if (!helper) return util::fail(std::string(kUntrustedHelper) + helper.error().text() + kInstallIt);
  how.helper = std::move(*helper);
  return run_helper(how, request);
}

util::Error run_failure(const HelperRun& run) {
  // Tested before the error output, so a dismissed prompt keeps its Cancelled code whatever the
  // command printed.
  if (run.exit_code == kPromptDismissed) return util::Error(kPromptDismissedText, util::ErrorCode::Cancelled);
  std::string said(util::trim_white(run.error_output));
  if (said.empty())
    said = run.signal ? "o auxiliar de administrador parou antes de acabar (sinal " +
                            std::to_string(run.signal) + ")"
                      : "o auxiliar de administrador terminou com o código " + std::to_string(run.exit_code);
  return util::Error(kSystemRefused + said);
}

}  // namespace disk

#include "suite/rights/password_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace rights {
namespace {

// A pipe holding INPUT, its write end closed: what "--password-stdin" reads.
class Input {
  public:
    explicit Input(const std::string& input) {
        if (::pipe(fds_) != 0)
            ADD_FAILURE() << "pipe failed";
        EXPECT_EQ(::write(fds_[1], input.data(), input.size()), ssize_t(input.size()));
        ::close(fds_[1]);
    }
    ~Input() { ::close(fds_[0]); }
    int fd() const { return fds_[0]; }

  private:
    int fds_[2] = {-1, -1};
};

TEST(PasswordLine, ReadsOneLineAndLeavesTheRest) {
    Input in("primera\r\nsegunda");
    auto first = read_password_line(in.fd());
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->view(), "primera");
    auto second = read_password_line(in.fd());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->view(), "segunda"); // the last line may lack its line end
    EXPECT_FALSE(read_password_line(in.fd()));
}

TEST(PasswordLine, RefusesNoInputAndOverlongLines) {
    {
        Input in("");
        auto p = read_password_line(in.fd());
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().kind, platform::ErrorKind::EndOfInput);
        EXPECT_NE(p.error().message.find("no password"), std::string::npos);
    }
    {
        Input in("\n");
        auto p = read_password_line(in.fd());
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->empty()); // the store refuses an empty password itself
    }
    {
        Input in(std::string(Password::kCapacity + 1, 'x'));
        auto p = read_password_line(in.fd());
        ASSERT_FALSE(p);
        EXPECT_NE(p.error().message.find("longer"), std::string::npos);
    }
}

TEST(PasswordLine, ComparesContents) {
    Input in("a\na\nb\n");
    auto a1 = read_password_line(in.fd());
    auto a2 = read_password_line(in.fd());
    auto b = read_password_line(in.fd());
    ASSERT_TRUE(a1 && a2 && b);
    EXPECT_TRUE(*a1 == *a2);
    EXPECT_FALSE(*a1 == *b);
}

// Without a controlling terminal (a daemon, CI) the prompt fails cleanly
// rather than reading from somewhere else.
TEST(PasswordPrompt, FailsWithoutATerminal) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid(); // no controlling terminal any more
        auto p = read_password(PasswordSource::Terminal);
        _exit(!p && p.error().message.find("no terminal") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace rights

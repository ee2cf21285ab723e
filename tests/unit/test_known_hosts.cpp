// The known_hosts reader: the name a host is filed under, patterns
// (wildcards, negation, hashed names as ssh-keygen -H writes them),
// markers, the verdict on a key with the line that gives it, the key
// types filed for a host, the line that files a key, and fingerprints as
// ssh-keygen -l prints them.  The keys, hashes and fingerprints below were
// made by OpenSSH's ssh-keygen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/sftp/known_hosts.h"

namespace {

const char kEd[] = "AAAAC3NzaC1lZDI1NTE5AAAAIETs6GKwg5kwit9mjvflIs7VDqnUhM8mOE5mjPxJif9i";
const char kEdFingerprint[] = "SHA256:Q8TkiZT70DXpnUAfX4CtqO7FLEkyKZy8NJjHIx9uIn4";
const char kEcdsa[] = "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBNq5kqN/z3TppfZVuq5s2HyIPYSg7vH/VsLijdaUAWBUQzxjRz+nJ/DednZDHTAMUdz3ne0G9atMNrkVuyCu0m0=";
const char kEcdsaFingerprint[] = "SHA256:PKs1TmISkUTJ7G/SJlN1Kv4ILS9ttT2/kAREqvXmV+Q";
const char kOtherEd[] = "AAAAC3NzaC1lZDI1NTE5AAAAIE7qE0Kg7/x0FUJ/tqr9fpWXvbrxlCrOkoCzqYO2aOEz";
// "[example.org]:2222" hashed by ssh-keygen -H.
const char kHashed[] = "|1|22a1L6BFJ9D4wYcLywAIvoLbT7s=|J2YIfGy4r4qn/NBMwoXK8ti5cvU=";

std::vector<unsigned char> blob(const char* b64)
{
    std::vector<unsigned char> out(4096);
    int n = base64_decode(b64, std::strlen(b64), out.data(), out.size());
    EXPECT_GT(n, 0);
    out.resize(n > 0 ? (std::size_t)n : 0);
    return out;
}

HostKeyVerdict check(const std::string& text, const char* name, const char* key)
{
    std::vector<unsigned char> b = blob(key);
    return check_known_hosts(text.data(), text.size(), name, b.data(), b.size());
}

} // namespace

TEST(KnownHosts, HostNamesAndFingerprints)
{
    char name[KNOWN_HOST_NAME_SIZE];
    ASSERT_EQ(known_host_name("Example.ORG", 22, name, sizeof name), 0);
    EXPECT_STREQ(name, "example.org");
    ASSERT_EQ(known_host_name("example.org", 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "example.org");
    ASSERT_EQ(known_host_name("127.0.0.1", 2222, name, sizeof name), 0);
    EXPECT_STREQ(name, "[127.0.0.1]:2222");
    ASSERT_EQ(known_host_name("::1", 2222, name, sizeof name), 0);
    EXPECT_STREQ(name, "[::1]:2222");
    char small[8];
    EXPECT_EQ(known_host_name("example.org", 2222, small, sizeof small), -1);
    EXPECT_STREQ(small, "");

    char fp[FINGERPRINT_SIZE], type[KEY_TYPE_SIZE];
    std::vector<unsigned char> ed = blob(kEd), ec = blob(kEcdsa);
    key_fingerprint(ed.data(), ed.size(), fp, sizeof fp);
    EXPECT_STREQ(fp, kEdFingerprint);
    key_fingerprint(ec.data(), ec.size(), fp, sizeof fp);
    EXPECT_STREQ(fp, kEcdsaFingerprint);
    ASSERT_TRUE(key_blob_type(ed.data(), ed.size(), type, sizeof type));
    EXPECT_STREQ(type, "ssh-ed25519");
    ASSERT_TRUE(key_blob_type(ec.data(), ec.size(), type, sizeof type));
    EXPECT_STREQ(type, "ecdsa-sha2-nistp256");
    // A blob whose type length runs past its end names no type.
    const unsigned char broken[] = {0, 0, 0, 40, 's', 's', 'h'};
    EXPECT_FALSE(key_blob_type(broken, sizeof broken, type, sizeof type));
}

TEST(KnownHosts, PatternsMatchAsOpenSshReadsThem)
{
    struct Case {
        const char* patterns;
        const char* name;
        bool match;
    } cases[] = {
        {"example.org", "example.org", true},
        {"EXAMPLE.org", "example.org", true},
        {"other.org,example.org", "example.org", true},
        {"example.org", "example.org.evil", false},
        {"*.org", "example.org", true},
        {"*.org", "example.com", false},
        {"host?.lan", "host1.lan", true},
        {"host?.lan", "host12.lan", false},
        {"*.lan,!bad.lan", "bad.lan", false},
        {"!bad.lan,*.lan", "good.lan", true},
        {"!bad.lan", "good.lan", false},  // a negation alone matches nothing
        {"[example.org]:2222", "[example.org]:2222", true},
        {"example.org", "[example.org]:2222", false},
        {"[example.org]:2222", "example.org", false},
        {kHashed, "[example.org]:2222", true},
        {kHashed, "example.org", false},
        {"|1|garbage", "example.org", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_patterns_match(c.patterns, std::strlen(c.patterns), c.name), c.match)
            << c.patterns << " / " << c.name;
}

TEST(KnownHosts, VerdictNamesTheLine)
{
    std::string ed = std::string("ssh-ed25519 ") + kEd;
    std::string other = std::string("ssh-ed25519 ") + kOtherEd;
    std::string ec = std::string("ecdsa-sha2-nistp256 ") + kEcdsa;
    struct Case {
        std::string text;
        const char* name;
        HostKeyMatch match;
        unsigned line;
    } cases[] = {
        {"", "example.org", HostKeyMatch::unknown, 0},
        {"# comment\n\nexample.org " + ed + " c\n", "example.org", HostKeyMatch::known, 3},
        {"a.org " + other + "\r\nexample.org " + ed + "\r\n", "example.org", HostKeyMatch::known, 2},
        {std::string(kHashed) + " " + ed + "\n", "[example.org]:2222", HostKeyMatch::known, 1},
        // Filed under another port: not this host.
        {"example.org " + ed + "\n", "[example.org]:2222", HostKeyMatch::unknown, 0},
        // Another key of the same type: changed, at its line.
        {"x.org " + ed + "\nexample.org " + other + "\n", "example.org", HostKeyMatch::changed, 2},
        {std::string(kHashed) + " " + other + "\n", "[example.org]:2222", HostKeyMatch::changed, 1},
        // A key of another type only: the host's key of this type is new.
        {"example.org " + ec + "\n", "example.org", HostKeyMatch::unknown, 0},
        // A line with the key anywhere in the file makes it known.
        {"example.org " + other + "\nexample.org " + ed + "\n", "example.org", HostKeyMatch::known, 2},
        // Revoked wins over a line that files it.
        {"example.org " + ed + "\n@revoked * " + ed + "\n", "example.org", HostKeyMatch::revoked, 2},
        {"@revoked other.org " + ed + "\n", "example.org", HostKeyMatch::unknown, 0},
        // A CA's key vouches for certificates only, and is no changed key.
        {"@cert-authority *.org " + ed + "\n", "example.org", HostKeyMatch::unknown, 0},
        {"@cert-authority *.org " + other + "\n", "example.org", HostKeyMatch::unknown, 0},
        // Unknown markers and broken lines are no entries.
        {"@future example.org " + other + "\nexample.org ssh-ed25519\n", "example.org", HostKeyMatch::unknown, 0},
        {"example.org ssh-ed25519 !!!notbase64\n", "example.org", HostKeyMatch::unknown, 0},
        {"*.org,!example.org " + other + "\n", "example.org", HostKeyMatch::unknown, 0},
    };
    for (const Case& c : cases) {
        HostKeyVerdict v = check(c.text, c.name, kEd);
        EXPECT_EQ(v.match, c.match) << c.text;
        EXPECT_EQ(v.line, c.line) << c.text;
    }
}

TEST(KnownHosts, FiledTypesAndNewLines)
{
    std::string text = std::string("example.org ecdsa-sha2-nistp256 ") + kEcdsa + "\n" +
                       "@revoked example.org ssh-rsa AAAA\n" + "other.org ssh-dss AAAA\n" +
                       "*.org ssh-ed25519 " + kEd + "\n" + "example.org ecdsa-sha2-nistp256 " + kEcdsa + "\n";
    char types[256] = "";
    known_key_types(text.data(), text.size(), "example.org", types, sizeof types);
    EXPECT_STREQ(types, "ecdsa-sha2-nistp256,ssh-ed25519");

    std::vector<unsigned char> ed = blob(kEd);
    char line[1024];
    ASSERT_EQ(known_hosts_line("[127.0.0.1]:2222", ed.data(), ed.size(), line, sizeof line), 0);
    EXPECT_EQ(std::string(line), std::string("[127.0.0.1]:2222 ssh-ed25519 ") + kEd + "\n");
    // The line it writes is one the reader finds the key in.
    EXPECT_EQ(check(line, "[127.0.0.1]:2222", kEd).match, HostKeyMatch::known);
    char small[20];
    EXPECT_EQ(known_hosts_line("[127.0.0.1]:2222", ed.data(), ed.size(), small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

TEST(KnownHosts, Base64RoundTrip)
{
    for (const char* text : {"", "a", "ab", "abc", "abcd", "\xff\x00\x10"}) {
        std::size_t len = text[0] == '\xff' ? 3 : std::strlen(text);
        char enc[64];
        ASSERT_GE(base64_encode((const unsigned char*)text, len, enc, sizeof enc, true), 0);
        EXPECT_EQ(std::strlen(enc) % 4, 0u);
        unsigned char dec[64];
        int n = base64_decode(enc, std::strlen(enc), dec, sizeof dec);
        ASSERT_EQ(n, (int)len);
        EXPECT_EQ(std::memcmp(dec, text, len), 0);
    }
    unsigned char out[4];
    EXPECT_EQ(base64_decode("a*bc", 4, out, sizeof out), -1);
    EXPECT_EQ(base64_decode("AAAAAAAA", 8, out, sizeof out), -1);  // too small an out
}

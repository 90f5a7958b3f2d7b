/*
 * Checks the JSON text made for logs and records, in which the values of password and passcode
 * members are replaced by asterisks. Masking goes by member name and reaches into nested objects
 * and lists. One function returns the whole masked text, the other cuts it for a log line.
 */
#include "app/rcmodel/RCLogMask.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

struct MaskCase {
    const char* name;
    json input;
    std::vector<std::string> hidden;
    std::vector<std::string> shown;
};

TEST(RCLogMaskTest, HidesPasswordsAndPasscodesAtAnyDepth) {
    const std::vector<MaskCase> cases = {
        {"enter command",
         {{"CommandID", "2"}, {"CommandData", {{"User", "alice"}, {"Pwd", "s3cr3t"}, {"ConfCode", "987654"}}}},
         {"s3cr3t", "987654"},
         {"alice", "******"}},
        {"inside a list", json::array({{{"password", "hunter2"}}, {{"passcode", "4242"}}}), {"hunter2", "4242"}, {}},
        {"non-text secret", {{"Pwd", {{"nested", "deep-secret"}}}}, {"deep-secret"}, {"******"}},
        {"password change", {{"userId", "7"}, {"oldPass", "old-secret"}, {"newPass", "new-secret"}},
         {"old-secret", "new-secret"}, {"\"userId\":\"7\""}},
        {"empty secret stays empty", {{"Pwd", ""}, {"User", "bob"}}, {"******"}, {"\"Pwd\":\"\"", "bob"}},
    };
    for (const auto& c : cases) {
        const std::string text = rcjson::maskedText(c.input);
        for (const auto& secret : c.hidden) {
            EXPECT_EQ(text.find(secret), std::string::npos) << c.name << ": " << text;
        }
        for (const auto& visible : c.shown) {
            EXPECT_NE(text.find(visible), std::string::npos) << c.name << ": " << text;
        }
    }
}

TEST(RCLogMaskTest, ALongCommandShowsItsMaskedStartOnlyInALogLine) {
    const json command = {{"CommandID", "2"},
                          {"CommandData", {{"ConfCode", "987654"}, {"Name", std::string(1 << 20, 'n')}, {"Pwd", "s3cr3t"}}}};
    // The whole text, for a record of what was sent.
    const auto whole = json::parse(rcjson::maskedText(command), nullptr, false);
    EXPECT_EQ(whole["CommandData"]["Name"], command["CommandData"]["Name"]);
    EXPECT_EQ(whole["CommandData"]["Pwd"], "******");

    const std::string text = rcjson::maskedLogText(command);
    // The name alone is 1048576 bytes; the bound leaves room for 1024 bytes of text and the
    // closing note.
    EXPECT_LT(text.size(), 1100u);
    // Searching backwards from position 0 tests for a prefix. Keys are sorted, so ConfCode comes
    // before the long name and its masked value falls inside the part that is kept.
    EXPECT_EQ(text.rfind(R"({"CommandData":{"ConfCode":"******","Name":"nnnn)", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("... (more than 1024 bytes)"), std::string::npos);
    EXPECT_EQ(text.find("987654"), std::string::npos);
}

}  // namespace

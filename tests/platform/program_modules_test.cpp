// The modules beside the programs load on demand, and a missing one is a clear error rather than a crash.

#include "navigator/unicode_module.h"
#include "platform/linux/gio_module.h"
#include "platform/program_modules.h"
#include "settings/secret_crypto.h"

#include <gtest/gtest.h>

namespace qf::platform {
namespace {

TEST(ProgramModules, EachModuleGivesItsTableAndAMissingOneIsNamed)
{
    auto unicode = program_module<navigator::UnicodeModule>(
        navigator::UNICODE_MODULE_FILE, "qf_unicode_module_v1", "Unicode module");
    ASSERT_TRUE(unicode) << unicode.error().message;
    EXPECT_EQ((*unicode)->lower("ÄÖÜ İSTANBUL"), "äöü i̇stanbul");

    auto secrets = program_module<settings::SecretCryptoModule>(
        settings::SECRET_CRYPTO_MODULE_FILE, "qf_secret_crypto_module_v1", "credential protection module");
    ASSERT_TRUE(secrets) << secrets.error().message;
    ASSERT_TRUE((*secrets)->ready());
    std::vector<unsigned char> key((*secrets)->key_bytes, 7), other((*secrets)->key_bytes, 8);
    auto sealed = (*secrets)->seal("token", key.data());
    EXPECT_EQ((*secrets)->open(sealed, key.data()), "token");
    EXPECT_EQ((*secrets)->open(sealed, other.data()), std::nullopt);

    auto gio = program_module<GioModule>(GIO_MODULE_FILE, "qf_gio_module_v1", "desktop integration module");
    ASSERT_TRUE(gio) << gio.error().message;

    auto missing = program_module<GioModule>("libqf-missing.so", "qf_missing_v1", "missing module");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("The missing module cannot be loaded: "))
        << missing.error().message;
    EXPECT_NE(missing.error().message.find("libqf-missing.so"), std::string::npos);
    // The answer is kept: a second call does not try again and says the same.
    auto again = program_module<GioModule>("libqf-missing.so", "qf_missing_v1", "missing module");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, missing.error().message);

    // A module that lacks a symbol is refused at its load, not when the call that needs it is made.
    auto unresolved
        = program_module_entry("libqf-test-unresolved.so", "qf_unresolved_module_v1", "test module");
    ASSERT_FALSE(unresolved);
    EXPECT_NE(unresolved.error().message.find("qf_test_function_nobody_defines"), std::string::npos)
        << unresolved.error().message;

    auto no_entry
        = program_module<GioModule>(GIO_MODULE_FILE, "qf_no_such_entry", "desktop integration module");
    ASSERT_FALSE(no_entry);
    EXPECT_NE(no_entry.error().message.find("has no entry table"), std::string::npos);
}

} // namespace
} // namespace qf::platform

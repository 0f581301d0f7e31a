#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "os_info.hpp"
#include "script_hash.hpp"

using namespace pelmox::host;

namespace {

// Runs the start-up script in a fresh JavaScript engine, as the web view would before the
// page, then `probe`; returns the probe's result as text.
std::string run_after_script(const std::string& script, const std::string& probe) {
    JSCContext* engine = jsc_context_new();
    JSCValue* ignored = jsc_context_evaluate(engine, ("var window = globalThis;\n" + script).c_str(), -1);
    g_object_unref(ignored);
    EXPECT_EQ(jsc_context_get_exception(engine), nullptr);
    JSCValue* result = jsc_context_evaluate(engine, probe.c_str(), -1);
    gchar* text = jsc_value_to_string(result);
    std::string out = text;
    g_free(text);
    g_object_unref(result);
    g_object_unref(engine);
    return out;
}

}  // namespace

TEST(OsInfoScript, DefinesAReadOnlyObjectWithThePlatformName) {
    const std::string script = os_info_script(current_os_info());
    EXPECT_EQ(run_after_script(script, "window.__PELMOX_OS__.platform"), "linux");
    EXPECT_EQ(run_after_script(script, "[__PELMOX_OS__.eol === '\\n', __PELMOX_OS__.family, "
                                       "__PELMOX_OS__.osType, __PELMOX_OS__.exeExtension === ''].join()"),
              "true,unix,linux,true");
    // Neither the object nor the global can be changed by the page.
    EXPECT_EQ(run_after_script(script, "window.__PELMOX_OS__.platform = 'windows';"
                                       "window.__PELMOX_OS__ = {platform: 'macos'};"
                                       "delete window.__PELMOX_OS__;"
                                       "window.__PELMOX_OS__.platform"),
              "linux");
    EXPECT_EQ(run_after_script(script, "Object.isFrozen(window.__PELMOX_OS__)"), "true");
}

TEST(OsInfoScript, KeepsEveryMachineValueAsData) {
    OsInfo hostile = current_os_info();
    hostile.version = "12\"}); window.pwned = true; ({\"x\": \"\u2028</script>\\";
    const std::string script = os_info_script(hostile);
    EXPECT_EQ(run_after_script(script, "__PELMOX_OS__.version === " +
                                           std::string("\"12\\\"}); window.pwned = true; ({\\\"x\\\": "
                                                       "\\\"\\u2028</script>\\\\\"")),
              "true");
    EXPECT_EQ(run_after_script(script, "typeof window.pwned"), "undefined");
}

TEST(ScriptHash, IsTheBase64Sha256PolicySource) {
    EXPECT_EQ(script_hash(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(script_hash("alert('Hello, world.');"), "sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng=");
    EXPECT_EQ(("'" + script_hash(os_info_script(current_os_info())) + "'").size(), 53u);
}

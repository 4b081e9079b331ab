#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "platform/headless/headless_display.h"
#include "platform/threads.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "tree/controls.h"
#include "window/tree_window_definition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace kesto;

TEST(TreeAppSmoke, OpensLoadsAndCloses) {
    platform::register_current_thread();
    // The placement goes to a settings file of this test's own.
    char dir[] = "/tmp/kesto-smoke-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    DefaultSettings().Init(std::string(dir) + "/KESTO.INI");
    auto display = platform::install_headless();
    kd71::GUA.APLICACION = "KESTO";
    kd71::GUA.USUARIO = "ana";
    auto provider = std::make_shared<gua71::ScriptedProvider>();
    provider->set_verify("Kesto:TreeApp", true, 1, 0, 0, 0);
    provider->set_procedure_setting("1", "1");
    gua71::install_provider(provider);
    suite::journal().clear();
    display->script(TreeWindowResource,
                    {platform::UserAction::select(LIST1, 3), platform::UserAction::close()});
    KESTO_TREEAPP();
    for (auto& l : suite::journal().lines())
        std::printf("%s\n", l.c_str());
    auto v = display->last_view(TreeWindowResource);
    ASSERT_TRUE(v);
    for (auto& c : v->controls)
        if (c.rows)
            for (auto& r : *c.rows)
                std::printf("row %d %s\n", r.level, r.text.c_str());
    EXPECT_EQ(kd71::GlobalResponse, 2);
}

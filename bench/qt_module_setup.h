#pragma once
// The set-up the Qt benchmarks share: the module initialised in the process
// with its default settings object, the suite's globals of a user of
// application KESTO, and a scripted rights provider that lets the tree window
// open (procedure settings "1" and "1").

#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"

#include <memory>

inline void set_up_module(const char* user) {
    kesto::DefaultSettings().Init("KESTO.INI");
    KESTO_INIT(nullptr, nullptr);
    kd71::GUA.APLICACION = "KESTO";
    kd71::GUA.USUARIO = user;
    auto provider = std::make_shared<gua71::ScriptedProvider>();
    provider->set_verify("Kesto:TreeApp", true, 1, 0, 0, 0);
    provider->set_procedure_setting("1", "1");
    gua71::install_provider(provider);
}

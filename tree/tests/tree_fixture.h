#pragma once
// Shared set-up of the tree model tests: fresh globals, journal and rights
// provider for every test, a signed-in user, and helpers that build and read
// TreeQueue.

#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "tree/tree_app_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kesto::testing {

class TreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kd71::reset_globals();
        kd71::GUA.APLICACION = "KESTO";
        kd71::GUA.USUARIO = "ana";
        provider = std::make_shared<gua71::ScriptedProvider>();
        gua71::install_provider(provider);
        suite::journal().clear();
    }

    // Appends one row per level, captioned "r1", "r2", ... in row order.
    void add_rows(const std::vector<std::int32_t>& levels) {
        for (std::size_t i = 0; i < levels.size(); ++i) {
            d.QPRC.TEXTO = "r" + std::to_string(i + 1);
            d.QPRC.LEVEL = levels[i];
            d.TreeQueue.append();
        }
    }

    std::vector<std::int32_t> levels() const {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 1; i <= d.TreeQueue.count(); ++i)
            out.push_back(d.TreeQueue.at(i).LEVEL);
        return out;
    }

    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (std::int32_t i = 1; i <= d.TreeQueue.count(); ++i)
            out.emplace_back(d.TreeQueue.at(i).TEXTO.trim());
        return out;
    }

    std::shared_ptr<gua71::ScriptedProvider> provider;
    TreeAppData d;
};

} // namespace kesto::testing

#pragma once
// TreeWindow: the tree window's controller. It replaces Init, Kill,
// Run(Number, Request) and the four event operations of WindowManager; every
// other operation is the base one. It works on the local data of the run that
// created it.

#include "platform/window_manager.h"
#include "tree/tree_app_data.h"
#include "tree/tree_list.h"
#include "window/inspect.h"

#include <memory>
#include <string>
#include <vector>

namespace kesto {

class TreeWindow : public platform::WindowManager {
  public:
    TreeWindow(platform::Window& window, TreeAppData& data) : WindowManager(window), d_(data) {}

    std::uint8_t Init() override;
    std::uint8_t Kill() override;
    using WindowManager::Run;
    std::uint8_t Run(std::uint16_t number, std::uint8_t request) override;
    std::uint8_t TakeAccepted() override;
    std::uint8_t TakeFieldEvent() override;
    std::uint8_t TakeNewSelection() override;
    std::uint8_t TakeWindowEvent() override;

  private:
    void ApplyControlRights();
    // The access checks Init makes, named before the first of them.
    std::vector<gua71::Check> OpeningChecks() const;
    TreeAppData& d_;
    platform::Registration toolbar_item_, translator_item_;
};

// One run's frame, as TreeApp builds it around its controller: the tree
// window created from its definition, its lists and fields bound to the run's
// data (the tree rows, LOC:EXACT, LOC:FIND), the window attached to the run,
// and the run marked as the thread's current one for KESTO_INSPECT. The
// window is null when its definition is not registered.
class TreeRunFrame {
  public:
    explicit TreeRunFrame(TreeAppData& data);
    ~TreeRunFrame() { close(); }
    TreeRunFrame(const TreeRunFrame&) = delete;
    TreeRunFrame& operator=(const TreeRunFrame&) = delete;

    platform::Window* window() const { return window_.get(); }
    // Detaches the window from the run and destroys it (once the controller has gone).
    void close();

  private:
    TreeAppData& d_;
    TreeListSource rows_;
    std::unique_ptr<platform::Window> window_;
    InspectedRun inspected_;
};

// The window procedure: one run of the tree window.
void TreeApp();

// The caption of the module's message boxes: "KESTO VERSION " and the
// suite's configuration option (GUA:CNFOPCION).
std::string MessageCaption();

inline constexpr const char* TreeProcedure = "Kesto:TreeApp";

// Numbered properties that the window's set-up and events set; the display
// keeps them as set.
namespace Prop {
constexpr std::int32_t P7A47 = 0x7A47;
constexpr std::int32_t P7A48 = 0x7A48;
constexpr std::int32_t P7C86 = 0x7C86;
constexpr std::int32_t P7C97 = 0x7C97;
constexpr std::int32_t P7CFD = 0x7CFD;
} // namespace Prop

// What the tree list leaves of the window when the window is resized: the
// list is as wide as the window less Width and as high as it less Height
// (the search and button rows above it), in dialog units.
namespace TreeListMargin {
constexpr int Width = 9;
constexpr int Height = 89;
} // namespace TreeListMargin

// Events the suite posts to the window.
namespace SuiteEvent {
constexpr std::int32_t Refresh = 0x400;
constexpr std::int32_t ShowAgain = 99999;
} // namespace SuiteEvent

} // namespace kesto

// A group's rights as the rights window edits them, over a real file store:
// what saving would change, saved all or nothing, and the tree a member of
// the group sees with unsaved changes.

#include "host/rights/group_rights.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace host::rights_window {
namespace {

using rights::SubjectKind;
using Kind = GroupChange::Kind;

constexpr const char* kApp = "KESTO";

class GroupRightsTest : public ::testing::Test {
  protected:
    // Leaves group NOM with two grants and one refusal, group CLK with one grant, and one setting
    // for the tree. These five writes are the five history rows that the saving test counts.
    void SetUp() override {
        auto opened =
            rights::RightsStore::open_store(dir.file("rights.db"), rights::Mode::CreateIfMissing);
        ASSERT_TRUE(opened) << opened.error().message;
        store.emplace(std::move(opened).value());
        ASSERT_TRUE(store->grant(kApp, "Kesto:TreeApp", SubjectKind::Group, "NOM", {true}));
        ASSERT_TRUE(store->grant(kApp, "Brok:BrwPSAD", SubjectKind::Group, "NOM", {true}));
        ASSERT_TRUE(store->grant(kApp, "GUA045", SubjectKind::Group, "NOM", {false}));
        ASSERT_TRUE(store->grant(kApp, "Multi:Registro", SubjectKind::Group, "CLK", {true}));
        ASSERT_TRUE(store->set_procedure_setting("Kesto:TreeApp", kApp, "1"));
    }
    // Reads the group from the store at each call, so a test sees what was really saved. It uses
    // EXPECT because ASSERT cannot leave a function that returns a value; a failed load gives
    // empty rights.
    GroupRights nom() {
        auto g = load_group(*store, "NOM", kApp);
        EXPECT_TRUE(g) << g.error().message;
        return g ? *g : GroupRights{};
    }

    // Declared before the store so that it is destroyed after it: the store has let go of its file
    // when the directory goes.
    test_support::TempDir dir;
    std::optional<rights::RightsStore> store;
};

TEST_F(GroupRightsTest, SavingChangesWhatDiffersInOneTransaction) {
    const auto stored = nom();
    // Stored as Brok:BrwPSAD and asked for in capitals: the case of a procedure's name does not
    // matter.
    EXPECT_TRUE(stored.grants("BROK:BRWPSAD"));
    EXPECT_FALSE(stored.grants("GUA045")) << "a refusal grants nothing";
    EXPECT_FALSE(stored.grants("Multi:Registro")) << "CLK's rule is not NOM's";

    auto edited = stored;
    edited.set_granted("Brok:BrwPSAD", false);  // taken away
    edited.set_granted("GUA045", false);        // a refusal stays one: no change
    edited.set_granted("Multi:Registro", true); // granted
    edited.set_granted("Kesto:TreeApp", true);  // granted already: no change
    edited.tree_setting = "0";
    auto list = changes(stored, edited);
    std::vector<std::pair<Kind, std::string>> got;
    for (const auto& c : list)
        got.push_back({c.kind, c.procedure});
    // The revocation was edited first but comes after the grant, so the list follows neither the
    // order of the edits nor that of the names. The two edits that change nothing are absent.
    const std::vector<std::pair<Kind, std::string>> expected = {
        {Kind::Grant, "Multi:Registro"},
        {Kind::Revoke, "Brok:BrwPSAD"},
        {Kind::SetSetting, "Kesto:TreeApp"},
    };
    EXPECT_EQ(got, expected);

    auto saved = save_group(*store, stored, edited);
    ASSERT_TRUE(saved) << saved.error().message;
    // The result is the number of changes written, one for each entry of the list above.
    EXPECT_EQ(*saved, 3);
    auto now = nom();
    EXPECT_TRUE(now.grants("Multi:Registro"));
    EXPECT_FALSE(now.grants("Brok:BrwPSAD"));
    EXPECT_EQ(now.tree_setting, "0");
    EXPECT_TRUE(changes(now, edited).empty());
    EXPECT_EQ(store->history()->size(), 8u) << "five rows of the set-up, three of the save";

    // A change the store refuses leaves everything as it was.
    auto bad = now;
    // A grant that would be accepted alone goes with the rule that is refused, to show that it is
    // not kept either.
    bad.set_granted("Multi:Transacciones", true);
    bad.rules["BAD"] = {"", rights::Rights{true}};
    EXPECT_FALSE(save_group(*store, now, bad));
    EXPECT_FALSE(nom().grants("Multi:Transacciones"));
}

TEST_F(GroupRightsTest, ThePreviewIsTheTreeAMemberSeesWithTheUnsavedChanges) {
    const auto full = kesto_admin::full_menu();
    auto captions = [](const kesto_admin::TreePreview& p) {
        std::vector<std::string> c;
        for (const auto& r : p.rows)
            c.push_back(r.caption);
        return c;
    };
    // NOM may use the entry Brok:BrwPSAD but not Registro, the entry above it in the full menu.
    // The preview still shows it and reports it as moved.
    auto g = nom();
    auto p = preview_group(g, full);
    ASSERT_TRUE(p) << p.error().message;
    ASSERT_TRUE(p->window);
    EXPECT_EQ(captions(*p), std::vector<std::string>{"Tipos de MultiImportacion"});
    ASSERT_EQ(p->moved.size(), 1u);
    EXPECT_EQ(p->moved[0].parent.caption, "Registro");
    EXPECT_EQ(p->moved[0].shown_under, "");

    // Only the copy in memory changes and nothing is saved, so the new rows can come only from the
    // edited rights. With the entries above granted, nothing has to move.
    g.set_granted("Tilvex:TreeAPP", true);
    g.set_granted("Multi:Registro", true);
    p = preview_group(g, full);
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(captions(*p), (std::vector<std::string>{"Sistema de MultiImportacion", "Registro",
                                                      "Tipos de MultiImportacion"}));
    EXPECT_TRUE(p->moved.empty());

    // Without the right to the tree itself there is no window to preview, whatever else is
    // granted.
    g.set_granted("Kesto:TreeApp", false);
    p = preview_group(g, full);
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_FALSE(p->window);
}

} // namespace
} // namespace host::rights_window

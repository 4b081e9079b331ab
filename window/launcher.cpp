#include "window/launcher.h"

#include "platform/charset.h"
#include "platform/events.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "platform/wipe.h"
#include "suite/kd71/kd71.h"
#include "suite/siblings/siblings.h"
#include "window/tree_window.h"

#include <cstring>

namespace kesto {
namespace {

bool is(const FixedString<255>& key, const char* name) {
    return key.upper_trim() == platform::upper(name);
}

// After a procedure was started: hide the tree while it runs, if asked to.
void HideAfterStart(TreeAppData& d) {
    if (d.LOC.THREAD != 0 && d.LOC.HIDETREE.view() == "1") {
        if (d.window)
            d.window->hide();
        platform::notify(kd71::Notification::MainThread, kd71::Notification::TreeHidden,
                         d.LOC.THREAD);
    }
}

} // namespace

void LaunchEntry(TreeAppData& d) {
    std::string driver = platform::upper(platform::trim_right(kd71::VSY().driver_name()));
    if (driver == "ORACLE") {
        // The session speaks American to the database; no result is used.
        kd71::RELATE_VSY().Open(0);
        kd71::VSY().send(OracleSessionCommand);
        kd71::RELATE_VSY().Close(0);
    } else if (driver == "SALIR") {
        if (d.window)
            d.window->post(platform::Event::CloseWindow);
    }
    std::string group = d.QPRC.MODULO.upper_trim();
    if (group == "MULTIIMPORTACION")
        StartMultiImport(d);
    else if (group == platform::upper("Dunek:BrwVSV"))
        StartVsvBrowse(d);
    else
        RunAdministration(d);
}

void StartMultiImport(TreeAppData& d) {
    d.LOC.THREAD = 0;
    if (is(d.QPRC.PROCEDIMIENTO, "Brok:TagPSAD"))
        d.LOC.THREAD = platform::start(siblings::BROK_TAGPSAD, ProcedureStack);
    else if (is(d.QPRC.PROCEDIMIENTO, "Brok:BrwPSAD"))
        d.LOC.THREAD = platform::start(siblings::BROK_BRWPSAD, ProcedureStack);
    HideAfterStart(d);
}

void StartVsvBrowse(TreeAppData& d) {
    d.LOC.THREAD = 0;
    if (is(d.QPRC.PROCEDIMIENTO, "Dunek:BrwVSV"))
        d.LOC.THREAD = platform::start(siblings::DUNEK_BRWVSV, ProcedureStack);
    HideAfterStart(d);
}

void RunAdministration(TreeAppData& d) {
    if (!is(d.QPRC.PROCEDIMIENTO, "Tovak"))
        return;
    d.LOC.PROGRAM = AdministrationProgram;
    // A command line cut at its width would hand the program a cut password
    // and the password's tail as group and company: nothing is started then.
    if (std::strlen(AdministrationProgram) + 1 + d.LOC.ADMINPARAMSLEN >
        decltype(d.LOC.COMMAND)::width) {
        platform::MessageBox box;
        box.text = AdministrationDataTooLong;
        box.caption = MessageCaption();
        box.icon = platform::Icon::Exclamation;
        box.buttons = platform::ButtonOk;
        box.default_button = platform::ButtonOk;
        (void)platform::message(box);
        return;
    }
    d.LOC.COMMAND = std::string(d.LOC.PROGRAM.trim()) + " " + std::string(d.LOC.ADMINPARAMS.trim());
    // The command line is run without a shell: the program by its name, and
    // everything after "Tovak.exe " as its one argument, so no character of a
    // user name, password, group or company can change what runs.
    std::string_view line = d.LOC.COMMAND.view();
    std::size_t skip = std::strlen(AdministrationProgram) + 1;
    std::string params(platform::trim_right(line.substr(std::min(skip, line.size()))));
    std::vector<std::string> args{platform::cp1252_to_utf8(params)};
    platform::wipe_string(params);
    platform::run_program(std::string(d.LOC.PROGRAM.trim()), args);
    platform::wipe_string(args[0]); // the program has its own copy now
}

} // namespace kesto

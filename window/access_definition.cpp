/*
 * Asks in a message box whether to define access for the tree window's procedure, and on Yes
 * checks the user's right with O_VERIFI before opening GUA045 on the run's two control queues.
 * Cancel and a refusal both return Level::Notify.
 */
#include "window/access_definition.h"

#include "platform/events.h"
#include "platform/message_box.h"
#include "platform/shared_value.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "window/tree_window.h"

namespace kesto {

std::uint8_t AccessDefinition(TreeAppData& d, std::uint8_t base) {
    platform::MessageBox box;
    box.text = "Define Seguridad en KESTO| para el Procedimiento :| ? Kesto:TreeApp";
    box.caption = MessageCaption();
    box.icon = platform::Icon::Exclamation;
    box.buttons = platform::ButtonYes | platform::ButtonCancel;
    box.default_button = platform::ButtonCancel;
    box.extra = 2;
    auto answer = platform::message(box);
    if (answer == platform::ButtonYes) {
        // The shared name is stored before the right is checked, so a refused user leaves it
        // changed too.
        platform::store_shared(kd71::GUA.PROCESO, TreeProcedure);
        if (!gua71::O_VERIFI("GUA045", kd71::GUA.APLICACION.view(),
                             kd71::zstring(kd71::GUA.USUARIO)))
            return platform::Level::Notify;
        gua71::GUA045(d.GUAQUEUECTL, d.GUAQUEUECMP);
        return base;
    }
    if (answer == platform::ButtonCancel)
        return platform::Level::Notify;
    return base;
}

} // namespace kesto

#pragma once
// The stand-in administration program's window, "Administración": it shows
// who started it (user, group, company) and never the password.

#include "host/tovak/admin_params.h"

#include <QWidget>

namespace tovak {

class TovakWindow : public QWidget {
  public:
    explicit TovakWindow(const AdminParams& params, QWidget* parent = nullptr);
};

} // namespace tovak

#pragma once
// How the host tells a failure that ends or stops what the user asked for
// (the rights store damaged, missing, held or unreadable, a server that does
// not answer or refuses, three wrong passwords, a program that did not
// start): a Spanish message box that says what happened and what to do
// next, with Reintentar where waiting can help (a store held by another
// program, a server that does not answer) and "Avise al administrador" where
// it cannot. The one line on standard error stays the caller's.

#include "platform/result.h"

#include <QString>

class QWidget;

namespace host {

struct Failure {
    enum class Remedy { Retry, TellAdministrator };
    QString what; // what happened: sentences, with capital and full stop
    QString next; // what the user can do
    Remedy remedy = Remedy::TellAdministrator;
};

// LINE (one line, as the store or the host words it) as a sentence: first
// letter capital, a full stop at the end.
QString sentence(const QString& line);

// What a failed sign-in tells the user: ERROR as it came from the store or
// the sign-in, for a store on a server when ON_SERVER.
Failure sign_in_failure(const platform::Error& error, bool on_server);

// A failure that only the administrator can put right: WHAT, and that.
Failure administrator_failure(const QString& what);

// The product's name, the caption of the host's windows and boxes.
QString product_name();

// Shows FAILURE in a modal message box over PARENT (none: on its own);
// true when the user chose Reintentar.
bool show_failure(const Failure& failure, QWidget* parent = nullptr);

} // namespace host

#pragma once
// The tree list's icon list and the icon each entry shows, chosen by its
// procedure key.

#include "tree/tree_app_data.h"

#include <string_view>

namespace kesto {

// Loads the icon list of the tree list (elements 1 to 30, 98, 99) and gives
// every entry its icon: 99 unless its key calls for one of its own.
void AssignIcons(TreeAppData& d);
// Sets QPRC:ICONO of the entry in the buffer when its key is in the table.
void PickIcon(TreeAppData& d);

struct IconFile {
    int index;
    const char* file;
};
struct IconKey {
    const char* key;
    int index;
};

// The two further icons of the list, after the areas' 1 to 30: "FA.ico" and
// "FC.ico", the latter every entry's icon unless its key calls for another.
constexpr int FaIcon = 98;
constexpr int FcIcon = 99;
constexpr int DefaultIcon = FcIcon;

inline constexpr IconFile IconList[] = {
    {1, "Vacacion.ico"},  {2, "Prestamo.ico"},  {3, "Extras.ico"},    {4, "Incapaci.ico"},
    {5, "Ausencia.ico"},  {6, "Turnos.ico"},    {7, "Ahorro.ico"},    {8, "Embargo.ico"},
    {9, "Auxilios.ico"},  {10, "Pendient.ico"}, {11, "Transfer.ico"}, {12, "Proaux.ico"},
    {13, "Vincular.ico"}, {14, "SegSoc.ico"},   {15, "Controla.ico"}, {16, "Sociales.ico"},
    {17, "Ajustes.ico"},  {18, "Inflegal.ico"}, {19, "Utiles.ico"},   {20, "Importar.ico"},
    {21, "Enlaces.ico"},  {22, "Liquidar.ico"}, {23, "Definiti.ico"}, {24, "Novedad.ico"},
    {25, "Cierre.ico"},   {26, "Infoliq.ico"},  {27, "Reemplaz.ico"}, {28, "Retroact.ico"},
    {29, "Facturar.ico"}, {30, "Kelpa.ico"},    {FaIcon, "FA.ico"},   {FcIcon, "FC.ico"},
};

inline constexpr IconKey IconKeys[] = {
    {"Sorb:TreeAPP", 1},  {"Fandu:TreeAPP", 2},    {"Horas Extras", 3},
    {"Incapacidades", 4}, {"Ausentismo", 5},       {"Turnos", 6},
    {"Ahorros", 7},       {"Embargos", 8},         {"Auxilios", 9},
    {"Pendientes", 10},   {"Transferencias", 11},  {"Auxiliares", 12},
    {"Vinculacion", 13},  {"Autoliquidacion", 14}, {"Control Asistencia", 15},
    {"Prestaciones", 16}, {"Ajustes", 17},         {"Legales", 18},
    {"Halde:brwBAT", 19}, {"Importacion", 20},     {"enlaces", 21},
    {"Hurz:Liq2402", 22}, {"Definitivas", 23},     {"Novedades", 24},
    {"liq2601", 25},      {"Pirek:TreeApp", 26},   {"Reemplazos", 27},
    {"Retroactivos", 28}, {"FACTURACION", 29},     {"Nomina", 30},
};

} // namespace kesto

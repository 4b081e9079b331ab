<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>Failure</name>
    <message>
        <source>KESTO Personnel and payroll</source>
        <translation>KESTO Personal y nómina</translation>
    </message>
    <message>
        <source>The session could not be started.</source>
        <translation>No se pudo iniciar la sesión.</translation>
    </message>
    <message>
        <source>Another program is using the rights store. Wait a moment and press Retry.</source>
        <translation>Otro programa está usando el almacén de derechos. Espere un momento y pulse Reintentar.</translation>
    </message>
    <message>
        <source>Check the network connection and press Retry; if it goes on, tell the administrator.</source>
        <translation>Compruebe la conexión de red y pulse Reintentar; si sigue igual, avise al administrador.</translation>
    </message>
    <message>
        <source>If you do not remember your password, or your user is locked, tell the administrator.</source>
        <translation>Si no recuerda su contraseña o su usuario está bloqueado, avise al administrador.</translation>
    </message>
    <message>
        <source>Tell the administrator: this cannot be put right from this window.</source>
        <translation>Avise al administrador: esto no se puede arreglar desde esta ventana.</translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation>&amp;Reintentar</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Cerrar</translation>
    </message>
</context>
<context>
    <name>GroupsTab</name>
    <message>
        <source>&amp;Group:</source>
        <translation>G&amp;rupo:</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Grupo</translation>
    </message>
    <message>
        <source>&amp;Ask about each entry (procedure setting of %1)</source>
        <translation>&amp;Preguntar por cada entrada (ajuste de procedimiento de %1)</translation>
    </message>
    <message>
        <source>Ask about each entry</source>
        <translation>Preguntar por cada entrada</translation>
    </message>
    <message>
        <source>The module&apos;s &amp;menu</source>
        <translation>&amp;Menú del módulo</translation>
    </message>
    <message>
        <source>Entry</source>
        <translation>Entrada</translation>
    </message>
    <message>
        <source>Procedure</source>
        <translation>Procedimiento</translation>
    </message>
    <message>
        <source>Rule</source>
        <translation>Regla</translation>
    </message>
    <message>
        <source>The module&apos;s menu</source>
        <translation>Menú del módulo</translation>
    </message>
    <message>
        <source>Grant &amp;with its branches</source>
        <translation>Conceder &amp;con sus ramas</translation>
    </message>
    <message>
        <source>Grant with its branches</source>
        <translation>Conceder con sus ramas</translation>
    </message>
    <message>
        <source>&amp;Controls of the entry</source>
        <translation>C&amp;ontroles de la entrada</translation>
    </message>
    <message>
        <source>Control</source>
        <translation>Control</translation>
    </message>
    <message>
        <source>Offered as</source>
        <translation>Se ofrece</translation>
    </message>
    <message>
        <source>Controls of the entry</source>
        <translation>Controles de la entrada</translation>
    </message>
    <message>
        <source>What a &amp;member will see</source>
        <translation>Lo que &amp;verá un miembro del grupo</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Aviso</translation>
    </message>
    <message>
        <source>What a member will see</source>
        <translation>Lo que verá un miembro del grupo</translation>
    </message>
    <message>
        <source>Warnings</source>
        <translation>Avisos</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>Guar&amp;dar</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>&amp;Discard</source>
        <translation>Descar&amp;tar</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Descartar</translation>
    </message>
    <message>
        <source>The changes for group %1 are not saved. Save them?</source>
        <translation>Los cambios del grupo %1 no están guardados. ¿Guardarlos?</translation>
    </message>
    <message>
        <source>granted with its branches</source>
        <translation>concedido con sus ramas</translation>
    </message>
    <message>
        <source>granted</source>
        <translation>concedido</translation>
    </message>
    <message>
        <source>refused</source>
        <translation>denegado</translation>
    </message>
    <message>
        <source>no rule</source>
        <translation>sin regla</translation>
    </message>
    <message>
        <source> (not saved)</source>
        <translation> (sin guardar)</translation>
    </message>
    <message>
        <source>The tree window itself</source>
        <translation>La ventana del árbol</translation>
    </message>
    <message>
        <source>A member of this group may not open the tree window: grant &quot;The tree window itself&quot;.</source>
        <translation>Un miembro de este grupo no puede abrir la ventana del árbol: conceda «La ventana del árbol».</translation>
    </message>
    <message>
        <source>at the top instead of under &quot;%1&quot;: %2 is refused</source>
        <translation>aparece arriba del todo en lugar de bajo «%1»: %2 está denegado</translation>
    </message>
    <message>
        <source>under &quot;%1&quot; instead of under &quot;%2&quot;: %3 is refused</source>
        <translation>aparece bajo «%1» en lugar de bajo «%2»: %3 está denegado</translation>
    </message>
    <message>
        <source>Every entry is shown: the tree window does not ask about each entry.</source>
        <translation>Se muestran todas las entradas: la ventana del árbol no pregunta por cada entrada.</translation>
    </message>
    <message numerus="yes">
        <source>Saved %n change(s) for group %1.</source>
        <translation>
            <numerusform>Se guardó %n cambio para el grupo %1.</numerusform>
            <numerusform>Se guardaron %n cambios para el grupo %1.</numerusform>
        </translation>
    </message>
    <message>
        <source>The chosen entry is gra&amp;nted</source>
        <translation>La e&amp;ntrada elegida está concedida</translation>
    </message>
    <message>
        <source>The chosen entry is granted</source>
        <translation>La entrada elegida está concedida</translation>
    </message>
    <message>
        <source>The rights of group %1:</source>
        <translation>Los derechos del grupo %1:</translation>
    </message>
</context>
<context>
    <name>HelpMenu</name>
    <message>
        <source>The manual is not installed on this workstation (%1 is missing). Tell the administrator.</source>
        <translation>El manual no está instalado en este puesto de trabajo (falta %1). Avise al administrador.</translation>
    </message>
    <message>
        <source>No browser could open the manual. Open %1 in your browser.</source>
        <translation>Ningún navegador pudo abrir el manual. Abra %1 en su navegador.</translation>
    </message>
    <message>
        <source>%1
Version %2

Rights store: %3
User: %4
Group: %5
Company: %6</source>
        <translation>%1
Versión %2

Almacén de derechos: %3
Usuario: %4
Grupo: %5
Empresa: %6</translation>
    </message>
    <message>
        <source>About KESTO</source>
        <translation>Acerca de KESTO</translation>
    </message>
</context>
<context>
    <name>HistoryTab</name>
    <message>
        <source>&amp;From:</source>
        <translation>&amp;Desde:</translation>
    </message>
    <message>
        <source>From a day on</source>
        <translation>Desde un día</translation>
    </message>
    <message>
        <source>From the day</source>
        <translation>Día desde el que mostrar</translation>
    </message>
    <message>
        <source>&amp;User:</source>
        <translation>Usuari&amp;o:</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Usuario</translation>
    </message>
    <message>
        <source>G&amp;roup:</source>
        <translation>G&amp;rupo:</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Grupo</translation>
    </message>
    <message>
        <source>&amp;Procedure:</source>
        <translation>&amp;Procedimiento:</translation>
    </message>
    <message>
        <source>Procedure</source>
        <translation>Procedimiento</translation>
    </message>
    <message>
        <source>&amp;Search</source>
        <translation>&amp;Buscar</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>Who</source>
        <translation>Quién</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Cambio</translation>
    </message>
    <message>
        <source>Of</source>
        <translation>De</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>Antes</translation>
    </message>
    <message>
        <source>After</source>
        <translation>Después</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Historial</translation>
    </message>
</context>
<context>
    <name>Host</name>
    <message>
        <source>cannot write the journal to %1</source>
        <translation>no se puede escribir el registro de llamadas en %1</translation>
    </message>
    <message>
        <source>%1 (see kesto-host --help)</source>
        <translation>%1 (véase kesto-host --help)</translation>
    </message>
    <message>
        <source>created the rights store %1; its administrator is &quot;%2&quot; (group %3)</source>
        <translation>creado el almacén de derechos %1; su administrador es &quot;%2&quot; (grupo %3)</translation>
    </message>
    <message>
        <source>no display ($DISPLAY and $WAYLAND_DISPLAY are unset): run it under Xvfb with `xvfb-run -a kesto-host`, or without one with `kesto-host --offscreen --screenshot FILE`</source>
        <translation>no hay pantalla ($DISPLAY y $WAYLAND_DISPLAY no están definidas): ejecútelo bajo Xvfb con `xvfb-run -a kesto-host`, o sin pantalla con `kesto-host --offscreen --screenshot FILE`</translation>
    </message>
    <message>
        <source>procedure threads that did not end: %1; leaving without unloading the module</source>
        <translation>hilos de procedimiento que no terminaron: %1; se sale sin descargar el módulo</translation>
    </message>
    <message>
        <source>KESTO is already open for this user on this display: its window was brought to the front</source>
        <translation>KESTO ya está abierto para este usuario en esta pantalla: se ha traído su ventana al frente</translation>
    </message>
</context>
<context>
    <name>HostTexts</name>
    <message>
        <source>The procedure tree is open.</source>
        <translation>El árbol de procedimientos está abierto.</translation>
    </message>
    <message>
        <source>The procedure tree hid itself while its procedure is at work; it comes back when the procedure ends.</source>
        <translation>El árbol de procedimientos se ocultó mientras trabaja su procedimiento; vuelve cuando el procedimiento termine.</translation>
    </message>
    <message>
        <source>Notice %1: %2</source>
        <translation>Aviso %1: %2</translation>
    </message>
    <message>
        <source> (thread %1)</source>
        <translation> (hilo %1)</translation>
    </message>
    <message>
        <source>the administration program</source>
        <translation>el programa de administración</translation>
    </message>
    <message>
        <source>the program %1</source>
        <translation>el programa %1</translation>
    </message>
    <message>
        <source>a procedure</source>
        <translation>un procedimiento</translation>
    </message>
    <message>
        <source>%1, since %2</source>
        <translation>%1, desde las %2</translation>
    </message>
    <message>
        <source> (%1, thread %2)</source>
        <translation> (%1, hilo %2)</translation>
    </message>
    <message>
        <source> (%1, process %2)</source>
        <translation> (%1, proceso %2)</translation>
    </message>
    <message>
        <source>%1 ended unexpectedly (signal %2).</source>
        <translation>%1 terminó de forma inesperada (señal %2).</translation>
    </message>
    <message>
        <source>Could not open %1 (code %2).</source>
        <translation>No se pudo abrir %1 (código %2).</translation>
    </message>
    <message>
        <source>%1 ended (started at %2).</source>
        <translation>Terminó %1 (empezó a las %2).</translation>
    </message>
    <message>
        <source> [%1, %2]</source>
        <translation> [%1, %2]</translation>
    </message>
    <message>
        <source>Could not open %1.</source>
        <translation>No se pudo abrir %1.</translation>
    </message>
</context>
<context>
    <name>HostWindow</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>&amp;Procedures</source>
        <translation>&amp;Procedimientos</translation>
    </message>
    <message>
        <source>Open the &amp;procedure tree</source>
        <translation>Abrir el árbol de &amp;procedimientos</translation>
    </message>
    <message>
        <source>&amp;Show tree</source>
        <translation>&amp;Mostrar árbol</translation>
    </message>
    <message>
        <source>Send the event &amp;400h</source>
        <translation>Enviar el evento &amp;400h</translation>
    </message>
    <message>
        <source>O&amp;pen tree</source>
        <translation>A&amp;brir árbol</translation>
    </message>
    <message>
        <source>&amp;Event 400h</source>
        <translation>&amp;Evento 400h</translation>
    </message>
    <message>
        <source>Running:</source>
        <translation>En curso:</translation>
    </message>
    <message>
        <source>Opening the tree on thread %1</source>
        <translation>Abriendo el árbol en el hilo %1</translation>
    </message>
    <message>
        <source>Quit KESTO</source>
        <translation>Salir de KESTO</translation>
    </message>
    <message>
        <source>%1 - %2</source>
        <translation>%1 - %2</translation>
    </message>
    <message>
        <source>&amp;Change the password...</source>
        <translation>Cambiar la con&amp;traseña...</translation>
    </message>
    <message>
        <source>&amp;Sign out</source>
        <translation>&amp;Cerrar sesión</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Ay&amp;uda</translation>
    </message>
    <message>
        <source>&amp;Manual</source>
        <translation>&amp;Manual</translation>
    </message>
    <message>
        <source>&amp;About KESTO</source>
        <translation>&amp;Acerca de KESTO</translation>
    </message>
    <message>
        <source>User: %1    Group: %2    Company: %3</source>
        <translation>Usuario: %1    Grupo: %2    Empresa: %3</translation>
    </message>
    <message>
        <source>Notices:</source>
        <translation>Avisos:</translation>
    </message>
    <message>
        <source>The rights store does not answer: the procedure tree cannot be opened until it does.</source>
        <translation>El almacén de derechos no responde: el árbol de procedimientos no se puede abrir hasta que responda.</translation>
    </message>
    <message>
        <source>You are not allowed to open the procedure tree.</source>
        <translation>No tiene permiso para abrir el árbol de procedimientos.</translation>
    </message>
    <message>
        <source>The procedure tree could not be opened.</source>
        <translation>No se pudo abrir el árbol de procedimientos.</translation>
    </message>
    <message>
        <source>Event %1 sent to tree windows: %2.</source>
        <translation>Evento %1 enviado a ventanas del árbol: %2.</translation>
    </message>
    <message>
        <source>Try again; if it happens again, tell the administrator.</source>
        <translation>Vuelva a intentarlo; si vuelve a ocurrir, avise al administrador.</translation>
    </message>
    <message>
        <source>Try again in a moment; if it goes on, tell the administrator.</source>
        <translation>Vuelva a intentarlo dentro de un momento; si sigue igual, avise al administrador.</translation>
    </message>
    <message>
        <source>Your user may not open the procedure tree.</source>
        <translation>Su usuario no tiene permiso para abrir el árbol de procedimientos.</translation>
    </message>
    <message>
        <source>If you need it, ask the administrator to allow it to your group.</source>
        <translation>Si lo necesita, pida al administrador que se lo permita a su grupo.</translation>
    </message>
    <message>
        <source>No procedure tree is open.</source>
        <translation>No hay ningún árbol de procedimientos abierto.</translation>
    </message>
    <message numerus="yes">
        <source>Procedure trees open: %n.</source>
        <translation>
            <numerusform>Hay %n árbol de procedimientos abierto.</numerusform>
            <numerusform>Hay %n árboles de procedimientos abiertos.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Procedures at work: %n.</source>
        <translation>
            <numerusform>Hay %n procedimiento en curso.</numerusform>
            <numerusform>Hay %n procedimientos en curso.</numerusform>
        </translation>
    </message>
    <message>
        <source>There is no rights store in this session.</source>
        <translation>Esta sesión no tiene almacén de derechos.</translation>
    </message>
    <message numerus="yes">
        <source>Procedures still open: %n. Quit anyway?</source>
        <translation>
            <numerusform>Hay %n procedimiento abierto. ¿Salir de todos modos?</numerusform>
            <numerusform>Hay %n procedimientos abiertos. ¿Salir de todos modos?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Options</name>
    <message>
        <source>unknown option %1</source>
        <translation>opción desconocida %1</translation>
    </message>
    <message>
        <source>unknown command &quot;%1&quot;</source>
        <translation>orden desconocida &quot;%1&quot;</translation>
    </message>
    <message>
        <source>unknown %2 subcommand &quot;%1&quot;</source>
        <translation>suborden de %2 desconocida &quot;%1&quot;</translation>
    </message>
    <message>
        <source>unexpected argument &quot;%1&quot;</source>
        <translation>argumento inesperado &quot;%1&quot;</translation>
    </message>
    <message>
        <source>%1 excludes %2</source>
        <translation>%1 no puede ir con %2</translation>
    </message>
    <message>
        <source>%1 requires %2</source>
        <translation>%1 necesita %2</translation>
    </message>
    <message>
        <source>%1 is required</source>
        <translation>falta %1</translation>
    </message>
    <message>
        <source>%1: Value %2 not in range %3 to %4</source>
        <translation>%1: el valor %2 no está entre %3 y %4</translation>
    </message>
    <message>
        <source>%1: %2 is not accepted</source>
        <translation>%1: %2 no es un valor admitido</translation>
    </message>
    <message>
        <source>Could not convert: %1 = %2</source>
        <translation>%1: %2 no es un valor válido</translation>
    </message>
    <message>
        <source>%1: At Most %2 required but received %3</source>
        <translation>%1: admite como mucho %2 y recibió %3</translation>
    </message>
    <message>
        <source>%1: At Least %2 required but received %3</source>
        <translation>%1: necesita al menos %2 y recibió %3</translation>
    </message>
    <message>
        <source>kesto-host: the suite&apos;s host. Signs the user in against the rights store,
loads libkesto.so and opens its procedure tree on request.</source>
        <translation>kesto-host: el anfitrión de la suite. Identifica al usuario con el almacén de derechos,
carga libkesto.so y abre su árbol de procedimientos cuando se le pide.</translation>
    </message>
    <message>
        <source>Settings: $XDG_CONFIG_HOME/kesto/kesto-host.ini (default ~/.config/kesto/),
section [Sesion]: Usuario, UltimoUsuario, Aplicacion, Paso, OcultaArbol, CnfOpcion, Boton,
ArchivoClaveAdmin. Options win over the file.
With a display and no --password-fd the user signs in in a window.
Exit codes: 0 done, 1 sign-in refused or the session failed, 2 bad usage,
3 the rights store failed. Without a display run it as
  xvfb-run -a kesto-host          or  kesto-host --offscreen --screenshot FILE</source>
        <translation>Configuración: $XDG_CONFIG_HOME/kesto/kesto-host.ini (por omisión ~/.config/kesto/),
sección [Sesion]: Usuario, UltimoUsuario, Aplicacion, Paso, OcultaArbol, CnfOpcion, Boton,
ArchivoClaveAdmin. Las opciones prevalecen sobre el fichero.
Con pantalla y sin --password-fd el usuario se identifica en una ventana.
Códigos de salida: 0 terminado, 1 identificación rechazada o la sesión falló, 2 uso incorrecto,
3 falló el almacén de derechos. Sin pantalla ejecútelo como
  xvfb-run -a kesto-host          o  kesto-host --offscreen --screenshot FILE</translation>
    </message>
    <message>
        <source>Usage</source>
        <translation>Uso</translation>
    </message>
    <message>
        <source>OPTIONS</source>
        <translation>OPCIONES</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opciones</translation>
    </message>
    <message>
        <source>Print this help message and exit</source>
        <translation>Muestra esta ayuda y termina</translation>
    </message>
    <message>
        <source>user name (default from kesto-host.ini, else &quot;admin&quot;); the group and company are the rights store&apos;s</source>
        <translation>nombre de usuario (por omisión el de kesto-host.ini, si no &quot;admin&quot;); el grupo y la empresa son los del almacén de derechos</translation>
    </message>
    <message>
        <source>application code, at most 12 characters (default &quot;KESTO&quot;)</source>
        <translation>código de aplicación, 12 caracteres como máximo (por omisión &quot;KESTO&quot;)</translation>
    </message>
    <message>
        <source>read the password from descriptor N, one line per try (three at most); without it the password is asked in the sign-in window, or at the terminal without echo when there is no display</source>
        <translation>lee la contraseña del descriptor N, una línea por intento (tres como máximo); sin esta opción la contraseña se pide en la ventana de identificación, o en el terminal sin eco cuando no hay pantalla</translation>
    </message>
    <message>
        <source>when there is no store yet: the administrator&apos;s password is the first line of FILE (owner-only, mode 0600), instead of being chosen at the terminal or in the window</source>
        <translation>cuando aún no hay almacén: la contraseña del administrador es la primera línea de FILE (solo del propietario, modo 0600), en vez de elegirse en el terminal o en la ventana</translation>
    </message>
    <message>
        <source>open the procedure tree at once</source>
        <translation>abre el árbol de procedimientos enseguida</translation>
    </message>
    <message>
        <source>run without a display (Qt&apos;s offscreen platform)</source>
        <translation>funciona sin pantalla (la plataforma offscreen de Qt)</translation>
    </message>
    <message>
        <source>open the tree, render the host&apos;s window and the tree window into one PNG, and exit</source>
        <translation>abre el árbol, dibuja la ventana del anfitrión y la del árbol en un PNG y termina</translation>
    </message>
    <message>
        <source>at exit, write the transcript of the calls into the suite&apos;s modules to FILE</source>
        <translation>al terminar, escribe en FILE la transcripción de las llamadas a los módulos de la suite</translation>
    </message>
    <message>
        <source>the program&apos;s version</source>
        <translation>la versión del programa</translation>
    </message>
    <message>
        <source>the password is never given on the command line: use --password-fd N or type it at the prompt</source>
        <translation>la contraseña nunca se da en la línea de órdenes: use --password-fd N o escríbala cuando se le pida</translation>
    </message>
    <message>
        <source>%1 is not an option: the user&apos;s group and company come from the rights store (kesto-admin user set NAME --group G --company C)</source>
        <translation>%1 no es una opción: el grupo y la empresa del usuario vienen del almacén de derechos (kesto-admin user set NOMBRE --group G --company C)</translation>
    </message>
    <message>
        <source>the rights store (default $KESTO_RIGHTS_DB, else [Sesion] Almacen of kesto-host.ini, else Almacen of /etc/kesto/kesto.conf, else $XDG_DATA_HOME/kesto/rights.db or ~/.local/share/kesto/rights.db)</source>
        <translation>el almacén de derechos (por omisión $KESTO_RIGHTS_DB, si no [Sesion] Almacen de kesto-host.ini, si no Almacen de /etc/kesto/kesto.conf, si no $XDG_DATA_HOME/kesto/rights.db o ~/.local/share/kesto/rights.db)</translation>
    </message>
    <message>
        <source>show the suite&apos;s events, threads and procedure codes in the main window, for developers</source>
        <translation>muestra en la ventana principal los eventos, hilos y códigos de procedimiento de la suite, para desarrolladores</translation>
    </message>
</context>
<context>
    <name>Password</name>
    <message>
        <source>the password has fewer than %1 characters</source>
        <translation>la contraseña tiene menos de %1 caracteres</translation>
    </message>
    <message>
        <source>the password is the user&apos;s name</source>
        <translation>la contraseña es el nombre del usuario</translation>
    </message>
    <message>
        <source>the password is one character repeated</source>
        <translation>la contraseña es un solo carácter repetido</translation>
    </message>
    <message>
        <source>Password of %1: </source>
        <translation>Contraseña de %1: </translation>
    </message>
    <message>
        <source>the administrator&apos;s password file %1</source>
        <translation>el fichero de la contraseña del administrador %1</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>no se puede abrir %1: %2</translation>
    </message>
    <message>
        <source>cannot examine %1: %2</source>
        <translation>no se puede examinar %1: %2</translation>
    </message>
    <message>
        <source>%1 may be read by others (mode %2): make it owner-only with chmod 600 %3</source>
        <translation>otros pueden leer %1 (modo %2): déjelo solo para su propietario con chmod 600 %3</translation>
    </message>
    <message>
        <source>New password of the administrator %1: </source>
        <translation>Contraseña nueva del administrador %1: </translation>
    </message>
    <message>
        <source>%1; choose another</source>
        <translation>%1; elija otra</translation>
    </message>
    <message>
        <source>no password (end of input)</source>
        <translation>no hay contraseña (fin de la entrada)</translation>
    </message>
    <message>
        <source>no password: give it on a descriptor with --password-fd N, or start kesto-host at a terminal to type it</source>
        <translation>no hay contraseña: désela en un descriptor con --password-fd N, o inicie kesto-host en un terminal para escribirla</translation>
    </message>
    <message>
        <source>nobody to ask for the administrator&apos;s password: start kesto-host at a terminal, or name an owner-only file holding it with --admin-password-file FILE</source>
        <translation>no hay a quién pedir la contraseña del administrador: inicie kesto-host en un terminal, o indique un fichero solo del propietario que la contenga con --admin-password-file FILE</translation>
    </message>
    <message>
        <source>Repeat the password: </source>
        <translation>Repita la contraseña: </translation>
    </message>
    <message>
        <source>the two passwords differ; choose it again</source>
        <translation>las dos contraseñas no coinciden; elíjala de nuevo</translation>
    </message>
    <message>
        <source>the administrator&apos;s password was not chosen</source>
        <translation>no se eligió la contraseña del administrador</translation>
    </message>
    <message>
        <source>character %1 of the password is one the suite cannot hold</source>
        <translation>el carácter %1 de la contraseña no lo puede guardar la suite</translation>
    </message>
</context>
<context>
    <name>PasswordDialog</name>
    <message>
        <source>Change the password</source>
        <translation>Cambiar la contraseña</translation>
    </message>
    <message>
        <source>&amp;Current password</source>
        <translation>Contraseña &amp;actual</translation>
    </message>
    <message>
        <source>&amp;New password</source>
        <translation>Contraseña &amp;nueva</translation>
    </message>
    <message>
        <source>&amp;Repeat the new password</source>
        <translation>&amp;Repita la contraseña nueva</translation>
    </message>
    <message>
        <source>The current password is not right.</source>
        <translation>La contraseña actual no es correcta.</translation>
    </message>
    <message>
        <source>Ask the administrator to change it for you.</source>
        <translation>Pida al administrador que se la cambie.</translation>
    </message>
    <message>
        <source>Your password has been changed. Use the new one from the next sign-in.</source>
        <translation>Su contraseña ha cambiado. Use la nueva desde el próximo inicio de sesión.</translation>
    </message>
</context>
<context>
    <name>RightsMenu</name>
    <message>
        <source>&amp;Administration</source>
        <translation>A&amp;dministración</translation>
    </message>
    <message>
        <source>&amp;Rights administration...</source>
        <translation>Administración de &amp;derechos...</translation>
    </message>
    <message>
        <source>The rights window could not be started. Ask whoever installed KESTO to install it again.</source>
        <translation>No se pudo abrir la ventana de derechos. Pida a quien instaló KESTO que lo vuelva a instalar.</translation>
    </message>
</context>
<context>
    <name>RightsWindow</name>
    <message>
        <source>Rights administration</source>
        <translation>Administración de derechos</translation>
    </message>
    <message>
        <source>Password of %1 to administer the rights:</source>
        <translation>Contraseña de %1 para administrar los derechos:</translation>
    </message>
    <message>
        <source>The password is not right. </source>
        <translation>La contraseña no es correcta. </translation>
    </message>
    <message>
        <source>Wait %1 seconds and try again. </source>
        <translation>Espere %1 segundos y vuelva a intentarlo. </translation>
    </message>
    <message>
        <source>%1 is locked after too many failed sign-ins; another administrator can unlock the user.</source>
        <translation>%1 está bloqueado por demasiados inicios de sesión fallidos; otro administrador puede desbloquearlo.</translation>
    </message>
    <message>
        <source>The rights store could not check the password.</source>
        <translation>El almacén de derechos no pudo comprobar la contraseña. Inténtelo más tarde o avise al administrador.</translation>
    </message>
    <message>
        <source>Unknown option %1.</source>
        <translation>Opción desconocida %1.</translation>
    </message>
    <message>
        <source>Only a user of group %1 administers the rights.</source>
        <translation>Solo un usuario del grupo %1 administra los derechos.</translation>
    </message>
    <message>
        <source>Sections</source>
        <translation>Secciones</translation>
    </message>
    <message>
        <source>&amp;Users</source>
        <translation>&amp;Usuarios</translation>
    </message>
    <message>
        <source>&amp;Groups and permissions</source>
        <translation>&amp;Grupos y permisos</translation>
    </message>
    <message>
        <source>Support &amp;requests</source>
        <translation>&amp;Solicitudes de soporte</translation>
    </message>
    <message>
        <source>&amp;History</source>
        <translation>&amp;Historial</translation>
    </message>
    <message>
        <source>Password to administer the rights</source>
        <translation>Contraseña para administrar los derechos</translation>
    </message>
</context>
<context>
    <name>Screenshot</name>
    <message>
        <source>the tree window was not shown within %1 s</source>
        <translation>la ventana del árbol no se mostró en %1 s</translation>
    </message>
    <message>
        <source>cannot write %1</source>
        <translation>no se puede escribir %1</translation>
    </message>
    <message>
        <source>the tree window could not be started</source>
        <translation>no se pudo iniciar la ventana del árbol</translation>
    </message>
    <message>
        <source>the windows could not be rendered</source>
        <translation>no se pudieron dibujar las ventanas</translation>
    </message>
</context>
<context>
    <name>Session</name>
    <message>
        <source>the %1 may not hold commas or control characters</source>
        <translation>el campo %1 no puede contener comas ni caracteres de control</translation>
    </message>
    <message>
        <source>the %1 has at most %2 characters</source>
        <translation>el campo %1 tiene como máximo %2 caracteres</translation>
    </message>
    <message>
        <source>kesto-host.ini holds a password; remove it: passwords are never kept in the settings file</source>
        <translation>kesto-host.ini contiene una contraseña; quítela: las contraseñas nunca se guardan en el fichero de configuración</translation>
    </message>
    <message>
        <source>the %1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>the %1 of user %2 in the rights store (change it with kesto-admin user set)</source>
        <translation>%1 (del usuario %2 en el almacén de derechos; cámbielo con kesto-admin user set)</translation>
    </message>
</context>
<context>
    <name>SignIn</name>
    <message>
        <source>three wrong passwords for user %1: kesto-host ends</source>
        <translation>tres contraseñas incorrectas para el usuario %1: kesto-host termina</translation>
    </message>
    <message>
        <source>cannot create the rights store %1: %2</source>
        <translation>no se puede crear el almacén de derechos %1: %2</translation>
    </message>
    <message>
        <source>no rights store: no home folder is known; give --store PATH or set KESTO_RIGHTS_DB</source>
        <translation>no hay almacén de derechos: no se conoce la carpeta personal; indique --store RUTA o defina KESTO_RIGHTS_DB</translation>
    </message>
    <message>
        <source>there is no user %1 in the rights store %2 (kesto-admin user add adds one)</source>
        <translation>no hay ningún usuario %1 en el almacén de derechos %2 (kesto-admin user add lo añade)</translation>
    </message>
    <message>
        <source>wrong password for user %1</source>
        <translation>contraseña incorrecta para el usuario %1</translation>
    </message>
    <message>
        <source>the rights store %1 could not be read</source>
        <translation>no se pudo leer el almacén de derechos %1</translation>
    </message>
    <message>
        <source>there is no rights store at %1 yet: %2</source>
        <translation>aún no hay almacén de derechos en %1: %2</translation>
    </message>
    <message>
        <source>wrong password for user %1; one try left</source>
        <translation>contraseña incorrecta para el usuario %1; queda un intento</translation>
    </message>
    <message>
        <source>wrong password for user %1; try again</source>
        <translation>contraseña incorrecta para el usuario %1; inténtelo de nuevo</translation>
    </message>
    <message>
        <source>user %1 is locked after %2 failed sign-ins in a row; an administrator unlocks it with kesto-admin user unlock</source>
        <translation>el usuario %1 está bloqueado tras %2 inicios de sesión fallidos seguidos; un administrador lo desbloquea con kesto-admin user unlock</translation>
    </message>
    <message>
        <source>too many failed sign-ins of user %1: try again in %2 s</source>
        <translation>demasiados inicios de sesión fallidos del usuario %1: vuelva a intentarlo dentro de %2 s</translation>
    </message>
    <message>
        <source>another rights store appeared at %1 meanwhile</source>
        <translation>mientras tanto apareció otro almacén de derechos en %1</translation>
    </message>
    <message>
        <source>cannot put the new rights store at %1: %2</source>
        <translation>no se puede poner el nuevo almacén de derechos en %1: %2</translation>
    </message>
    <message>
        <source>cannot create a file beside %1: %2</source>
        <translation>no se puede crear un archivo junto a %1: %2</translation>
    </message>
    <message>
        <source>the new rights store could not be completed</source>
        <translation>no se pudo completar el nuevo almacén de derechos</translation>
    </message>
    <message>
        <source>there is no rights store at %1; the administrator says which store this workstation uses</source>
        <translation>no hay ningún almacén de derechos en %1; el administrador dice qué almacén usa este puesto de trabajo</translation>
    </message>
    <message numerus="yes">
        <source>This user&apos;s last sign-ins failed: the password is checked in %n s.</source>
        <translation>
            <numerusform>Los últimos inicios de sesión de este usuario fallaron: la contraseña se comprueba dentro de %n segundo.</numerusform>
            <numerusform>Los últimos inicios de sesión de este usuario fallaron: la contraseña se comprueba dentro de %n segundos.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SignInWindow</name>
    <message>
        <source>KESTO - Sign in</source>
        <translation>KESTO - Iniciar sesión</translation>
    </message>
    <message>
        <source>KESTO - Administrator set-up</source>
        <translation>KESTO - Configuración del administrador</translation>
    </message>
    <message>
        <source>KESTO Personnel and payroll</source>
        <translation>KESTO Personal y nómina</translation>
    </message>
    <message>
        <source>There is no rights store yet: choose the administrator&apos;s password.</source>
        <translation>Aún no hay almacén de derechos: elija la contraseña del administrador.</translation>
    </message>
    <message>
        <source>&amp;User</source>
        <translation>&amp;Usuario</translation>
    </message>
    <message>
        <source>&amp;Password</source>
        <translation>&amp;Contraseña</translation>
    </message>
    <message>
        <source>New &amp;password</source>
        <translation>&amp;Contraseña nueva</translation>
    </message>
    <message>
        <source>&amp;Repeat the password</source>
        <translation>&amp;Repita la contraseña</translation>
    </message>
    <message>
        <source>At least 8 characters, not the user&apos;s name, not one character repeated.</source>
        <translation>Al menos 8 caracteres, distinta del nombre del usuario y no un solo carácter repetido.</translation>
    </message>
    <message>
        <source>Checking the password...</source>
        <translation>Comprobando la contraseña...</translation>
    </message>
    <message>
        <source>Making the rights store...</source>
        <translation>Creando el almacén de derechos...</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Type the user&apos;s name.</source>
        <translation>Escriba el nombre del usuario.</translation>
    </message>
    <message>
        <source>The two passwords differ.</source>
        <translation>Las dos contraseñas no coinciden.</translation>
    </message>
    <message>
        <source>the sign-in was cancelled</source>
        <translation>se canceló la identificación</translation>
    </message>
    <message>
        <source>Wrong user or password. One try left.</source>
        <translation>Usuario o contraseña incorrectos. Queda un intento.</translation>
    </message>
    <message>
        <source>Wrong user or password.</source>
        <translation>Usuario o contraseña incorrectos.</translation>
    </message>
    <message>
        <source>This makes a rights store for this workstation only, with you as its administrator. If the office keeps its rights store on a server, cancel and name it instead in /etc/kesto/kesto.conf (Almacen = postgresql://server/kesto), or ask the administrator to.</source>
        <translation>Esto crea un almacén de derechos solo para este puesto de trabajo, con usted como administrador. Si la oficina tiene su almacén de derechos en un servidor, cancele y escríbalo en /etc/kesto/kesto.conf (Almacen = postgresql://servidor/kesto), o pídaselo al administrador.</translation>
    </message>
</context>
<context>
    <name>SupportTab</name>
    <message>
        <source>&amp;User:</source>
        <translation>Usua&amp;rio:</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Usuario</translation>
    </message>
    <message>
        <source>S&amp;tate:</source>
        <translation>&amp;Estado:</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abiertas</translation>
    </message>
    <message>
        <source>Closed</source>
        <translation>Resueltas</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Todas</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Número</translation>
    </message>
    <message>
        <source>Procedure</source>
        <translation>Procedimiento</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Comentario</translation>
    </message>
    <message>
        <source>Support requests</source>
        <translation>Solicitudes de soporte</translation>
    </message>
    <message>
        <source>&amp;Close the request</source>
        <translation>&amp;Dar por resuelta</translation>
    </message>
    <message>
        <source>Close the request</source>
        <translation>Dar por resuelta la solicitud</translation>
    </message>
    <message>
        <source>Choose a request in the list first.</source>
        <translation>Elija antes una solicitud de la lista.</translation>
    </message>
    <message>
        <source>Support request %1 is closed.</source>
        <translation>La solicitud de soporte %1 está resuelta.</translation>
    </message>
    <message>
        <source>&amp;What was done</source>
        <translation>&amp;Lo hecho</translation>
    </message>
    <message>
        <source>What was done in the request&apos;s window</source>
        <translation>Lo hecho en la ventana de la solicitud</translation>
    </message>
    <message>
        <source>&amp;Replay</source>
        <translation>&amp;Reproducir</translation>
    </message>
    <message>
        <source>Replay what was done in its window</source>
        <translation>Reproducir lo hecho en su ventana</translation>
    </message>
    <message>
        <source>Nothing of what was done in its window was attached to support request %1.</source>
        <translation>La solicitud de soporte %1 no tiene adjunto nada de lo hecho en su ventana.</translation>
    </message>
    <message>
        <source>What was done in the window of request %1</source>
        <translation>Lo hecho en la ventana de la solicitud %1</translation>
    </message>
    <message>
        <source>Support request %1 was recorded with another build of the program (%2; this one is %3): replay it on a workstation with the build it came from.</source>
        <translation>La solicitud de soporte %1 se grabó con otra compilación del programa (%2; esta es %3): reprodúzcala en un puesto con la compilación de la que procede.</translation>
    </message>
    <message>
        <source>The replay of support request %1 stopped: %2</source>
        <translation>La reproducción de la solicitud de soporte %1 se detuvo: %2</translation>
    </message>
    <message>
        <source>Replay of support request %1</source>
        <translation>Reproducción de la solicitud de soporte %1</translation>
    </message>
    <message>
        <source>kesto-scenario, which replays the requests, cannot be started: %1</source>
        <translation>No se puede iniciar kesto-scenario, que reproduce las solicitudes: %1</translation>
    </message>
    <message>
        <source>Closed at</source>
        <translation>Resuelta el</translation>
    </message>
</context>
<context>
    <name>UsersTab</name>
    <message>
        <source>The password needs at least %1 characters.</source>
        <translation>La contraseña necesita al menos %1 caracteres.</translation>
    </message>
    <message>
        <source>The password may not be the user&apos;s name.</source>
        <translation>La contraseña no puede ser el nombre del usuario.</translation>
    </message>
    <message>
        <source>The password may not be one character repeated.</source>
        <translation>La contraseña no puede ser un solo carácter repetido.</translation>
    </message>
    <message>
        <source>The password has a character the suite cannot hold.</source>
        <translation>La contraseña tiene un carácter que el programa no puede guardar.</translation>
    </message>
    <message>
        <source>What is missing</source>
        <translation>Lo que falta</translation>
    </message>
    <message>
        <source>&amp;Accept</source>
        <translation>&amp;Aceptar</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Usuario</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Grupo</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Empresa</translation>
    </message>
    <message>
        <source>Failed sign-ins</source>
        <translation>Inicios fallidos</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Bloqueado</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Usuarios</translation>
    </message>
    <message>
        <source>&amp;Add...</source>
        <translation>&amp;Añadir...</translation>
    </message>
    <message>
        <source>C&amp;hange group or company...</source>
        <translation>Cam&amp;biar grupo o empresa...</translation>
    </message>
    <message>
        <source>New &amp;password...</source>
        <translation>&amp;Nueva contraseña...</translation>
    </message>
    <message>
        <source>U&amp;nlock</source>
        <translation>&amp;Desbloquear</translation>
    </message>
    <message>
        <source>Re&amp;move...</source>
        <translation>&amp;Eliminar...</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>sí</translation>
    </message>
    <message>
        <source>no</source>
        <translation>no</translation>
    </message>
    <message>
        <source>Choose a user in the list first.</source>
        <translation>Elija antes un usuario de la lista.</translation>
    </message>
    <message>
        <source>Add a user</source>
        <translation>Añadir un usuario</translation>
    </message>
    <message>
        <source>&amp;Name:</source>
        <translation>&amp;Nombre:</translation>
    </message>
    <message>
        <source>&amp;Group:</source>
        <translation>&amp;Grupo:</translation>
    </message>
    <message>
        <source>C&amp;ompany:</source>
        <translation>&amp;Empresa:</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>C&amp;ontraseña:</translation>
    </message>
    <message>
        <source>&amp;Repeat the password:</source>
        <translation>&amp;Repetir la contraseña:</translation>
    </message>
    <message>
        <source>The two passwords differ.</source>
        <translation>Las dos contraseñas no coinciden.</translation>
    </message>
    <message>
        <source>User %1 added to group %2.</source>
        <translation>Añadido el usuario %1 en el grupo %2.</translation>
    </message>
    <message>
        <source>Change group or company</source>
        <translation>Cambiar grupo o empresa</translation>
    </message>
    <message>
        <source>User %1 changed.</source>
        <translation>Cambiado el usuario %1.</translation>
    </message>
    <message>
        <source>New password for %1</source>
        <translation>Nueva contraseña para %1</translation>
    </message>
    <message>
        <source>The password of %1 was changed.</source>
        <translation>Cambiada la contraseña de %1.</translation>
    </message>
    <message>
        <source>User %1 may sign in again.</source>
        <translation>El usuario %1 puede volver a iniciar sesión.</translation>
    </message>
    <message>
        <source>Remove user %1 and the user&apos;s own rules? This cannot be undone.</source>
        <translation>¿Eliminar el usuario %1 y sus propias reglas? No se puede deshacer.</translation>
    </message>
    <message>
        <source>User %1 removed.</source>
        <translation>Eliminado el usuario %1.</translation>
    </message>
</context>
</TS>

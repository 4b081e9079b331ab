<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>Host</name>
    <message>
        <source>%1 procedure thread(s) did not end; leaving without unloading the module</source>
        <translation>%1 hilo(s) de procedimiento no terminaron; se sale sin descargar el módulo</translation>
    </message>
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
        <translation>creado el almacén de permisos %1; su administrador es &quot;%2&quot; (grupo %3)</translation>
    </message>
    <message>
        <source>no display ($DISPLAY and $WAYLAND_DISPLAY are unset): run it under Xvfb with `xvfb-run -a kesto-host`, or without one with `kesto-host --offscreen --screenshot FILE`</source>
        <translation>no hay pantalla ($DISPLAY y $WAYLAND_DISPLAY no están definidas): ejecútelo bajo Xvfb con `xvfb-run -a kesto-host`, o sin pantalla con `kesto-host --offscreen --screenshot FILE`</translation>
    </message>
</context>
<context>
    <name>HostWindow</name>
    <message>
        <source>Tree ready</source>
        <translation>Árbol listo</translation>
    </message>
    <message>
        <source>Window hidden: thread %1</source>
        <translation>Ventana oculta: hilo %1</translation>
    </message>
    <message>
        <source>Notice %1: %2</source>
        <translation>Aviso %1: %2</translation>
    </message>
    <message>
        <source>KESTO - Host</source>
        <translation>KESTO - Anfitrión</translation>
    </message>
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
        <source>User: %1    Group: %2    Company: %3    Application: %4</source>
        <translation>Usuario: %1    Grupo: %2    Compañía: %3    Aplicación: %4</translation>
    </message>
    <message>
        <source>Notices received:</source>
        <translation>Avisos recibidos:</translation>
    </message>
    <message>
        <source>Running:</source>
        <translation>En curso:</translation>
    </message>
    <message>
        <source>Session started</source>
        <translation>Sesión iniciada</translation>
    </message>
    <message>
        <source>You are not allowed to open %1 (application %2). Ask the administrator.</source>
        <translation>No tiene permiso para abrir %1 (aplicación %2). Consulte con el administrador.</translation>
    </message>
    <message>
        <source>Opening the tree on thread %1</source>
        <translation>Abriendo el árbol en el hilo %1</translation>
    </message>
    <message>
        <source>The tree could not be opened</source>
        <translation>No se pudo abrir el árbol</translation>
    </message>
    <message>
        <source>Event %1 sent to %2 window(s)</source>
        <translation>Evento %1 enviado a %2 ventana(s)</translation>
    </message>
    <message>
        <source>Ended: %1</source>
        <translation>Terminado: %1</translation>
    </message>
    <message>
        <source>%1 - thread %2 - since %3</source>
        <translation>%1 - hilo %2 - desde las %3</translation>
    </message>
    <message>
        <source>%1 - process %2 - since %3</source>
        <translation>%1 - proceso %2 - desde las %3</translation>
    </message>
    <message>
        <source>There are %1 procedures open. Quit anyway?</source>
        <translation>Hay %1 procedimientos abiertos. ¿Salir de todos modos?</translation>
    </message>
    <message>
        <source>Quit KESTO</source>
        <translation>Salir de KESTO</translation>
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
        <translation>%1: admite como mucho %2 valor(es) y recibió %3</translation>
    </message>
    <message>
        <source>%1: At Least %2 required but received %3</source>
        <translation>%1: necesita al menos %2 valor(es) y recibió %3</translation>
    </message>
    <message>
        <source>kesto-host: the suite&apos;s host. Signs the user in against the rights store,
loads libkesto.so and opens its procedure tree on request.</source>
        <translation>kesto-host: el anfitrión de la suite. Identifica al usuario con el almacén de permisos,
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
3 falló el almacén de permisos. Sin pantalla ejecútelo como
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
        <translation>nombre de usuario (por omisión el de kesto-host.ini, si no &quot;admin&quot;); el grupo y la compañía son los del almacén de permisos</translation>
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
        <source>the rights store (default $KESTO_RIGHTS_DB, else $XDG_DATA_HOME/kesto/rights.db, else ~/.local/share/kesto/rights.db)</source>
        <translation>el almacén de permisos (por omisión $KESTO_RIGHTS_DB, si no $XDG_DATA_HOME/kesto/rights.db, si no ~/.local/share/kesto/rights.db)</translation>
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
        <translation>%1 no es una opción: el grupo y la compañía del usuario vienen del almacén de permisos (kesto-admin user set NOMBRE --group G --company C)</translation>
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
        <source>character %1 of the password is one the suite cannot hold (Windows-1252)</source>
        <translation>el carácter %1 de la contraseña es uno que la suite no puede guardar (Windows-1252)</translation>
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
        <translation>el %1</translation>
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
        <translation>no se puede crear el almacén de permisos %1: %2</translation>
    </message>
    <message>
        <source>no rights store: no home folder is known; give --store PATH or set KESTO_RIGHTS_DB</source>
        <translation>no hay almacén de permisos: no se conoce la carpeta personal; indique --store RUTA o defina KESTO_RIGHTS_DB</translation>
    </message>
    <message>
        <source>there is no user %1 in the rights store %2 (kesto-admin user add adds one)</source>
        <translation>no hay ningún usuario %1 en el almacén de permisos %2 (kesto-admin user add lo añade)</translation>
    </message>
    <message>
        <source>wrong password for user %1</source>
        <translation>contraseña incorrecta para el usuario %1</translation>
    </message>
    <message>
        <source>the rights store %1 could not be read</source>
        <translation>no se pudo leer el almacén de permisos %1</translation>
    </message>
    <message>
        <source>there is no rights store at %1 yet: %2</source>
        <translation>aún no hay almacén de permisos en %1: %2</translation>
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
        <translation>Aún no hay almacén de permisos: elija la contraseña del administrador.</translation>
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
        <translation>Creando el almacén de permisos...</translation>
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
</context>
</TS>

// The rights store's schema on a PostgreSQL server: its tables in the schema
// "kesto", the clerks' and administrators' group roles, their privileges and
// the row-level security that holds a clerk to what applies to it.

#include "suite/rights/pg_store.h"
#include "suite/rights/schema.h"
#include "suite/rights/wording.h"

namespace rights::detail {
namespace {

// The schema version the server's store has: that of the file's schema
// whose tables it mirrors. A later change is a new step, as in schema.cpp:
// a store is made as version 2 and brought up to date step by step, so a new
// store and an upgraded one run the same statements.
constexpr int kPgSchemaVersion = 11;

// The group roles and the sign-in role belong to the whole server; a second
// store on it shares them. Made when missing, also before an upgrade step
// that needs one. The sign-in role has no password until the administrator
// gives it one. The two roles that own the functions running with other
// rights (version 4) cannot log in.
constexpr const char* kRoles = R"sql(
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kesto_clerk') THEN
        CREATE ROLE kesto_clerk NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kesto_admin') THEN
        CREATE ROLE kesto_admin NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kesto_sign_in') THEN
        CREATE ROLE kesto_sign_in LOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kesto_functions') THEN
        CREATE ROLE kesto_functions NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kesto_logins') THEN
        CREATE ROLE kesto_logins NOLOGIN CREATEROLE;
    END IF;
END
$$;
)sql";

// Names as written are kept for display; the *_key columns hold the
// comparison key of names.h and carry every lookup. A user's key is the
// user's login role. Keys compare byte by byte (collation "C"), as on the
// file and as role names do, so the policies' lookups by session_user use
// the keys' indexes.
constexpr const char* kSchema = R"sql(
CREATE SCHEMA kesto;
CREATE TABLE kesto.store_info (
    application_id integer NOT NULL,
    version        integer NOT NULL
);
CREATE TABLE kesto.users (
    name_key   text COLLATE "C" NOT NULL PRIMARY KEY,
    name       text NOT NULL,
    group_key  text COLLATE "C" NOT NULL,
    group_name text NOT NULL,
    company    text NOT NULL
);
CREATE TABLE kesto.rules (
    app_key       text COLLATE "C" NOT NULL,
    application   text NOT NULL,
    procedure_key text COLLATE "C" NOT NULL,
    procedure     text NOT NULL,
    subject_kind  smallint NOT NULL CHECK (subject_kind IN (0, 1)),
    subject_key   text COLLATE "C" NOT NULL,
    subject       text NOT NULL,
    may_run       boolean NOT NULL,
    may_add       boolean NOT NULL,
    may_modify    boolean NOT NULL,
    may_delete    boolean NOT NULL,
    view_only     boolean NOT NULL,
    PRIMARY KEY (app_key, procedure_key, subject_kind, subject_key)
);
CREATE INDEX rules_by_subject ON kesto.rules (subject_kind, subject_key, app_key);
CREATE TABLE kesto.procedure_settings (
    app_key       text COLLATE "C" NOT NULL,
    application   text NOT NULL,
    procedure_key text COLLATE "C" NOT NULL,
    procedure     text NOT NULL,
    value         text NOT NULL,
    PRIMARY KEY (app_key, procedure_key)
);
CREATE TABLE kesto.control_settings (
    app_key       text COLLATE "C" NOT NULL,
    application   text NOT NULL,
    procedure_key text COLLATE "C" NOT NULL,
    procedure     text NOT NULL,
    group_key     text COLLATE "C" NOT NULL,
    group_name    text NOT NULL,
    control_key   text COLLATE "C" NOT NULL,
    control       text NOT NULL,
    value         text NOT NULL,
    PRIMARY KEY (app_key, procedure_key, group_key, control_key)
);
CREATE TABLE kesto.support_requests (
    id           bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    requested_at bigint NOT NULL DEFAULT floor(extract(epoch FROM now()))::bigint,
    procedure    text NOT NULL,
    module       text NOT NULL,
    application  text NOT NULL,
    user_key     text COLLATE "C" NOT NULL,
    user_name    text NOT NULL,
    topic        text NOT NULL,
    comment      text NOT NULL DEFAULT '',
    closed_at    bigint
);

-- Login roles are made and changed through these, so that the client's SQL
-- stays constant text with bound parameters; they run with the caller's
-- rights (only an administrator may manage roles) and touch only the roles
-- of suite users (members of kesto_clerk).
CREATE FUNCTION kesto.is_suite_login(role_name text) RETURNS boolean
    LANGUAGE sql STABLE SET search_path = pg_catalog
    AS $$ SELECT EXISTS (SELECT 1 FROM pg_auth_members m
                         JOIN pg_roles r ON r.oid = m.member
                         JOIN pg_roles g ON g.oid = m.roleid
                         WHERE r.rolname = role_name AND g.rolname = 'kesto_clerk') $$;
CREATE FUNCTION kesto.create_login(role_name text, verifier text) RETURNS void
    LANGUAGE plpgsql SET search_path = pg_catalog AS $$
BEGIN
    EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE kesto_clerk', role_name, verifier);
END $$;
CREATE FUNCTION kesto.set_login_password(role_name text, verifier text) RETURNS void
    LANGUAGE plpgsql SET search_path = pg_catalog AS $$
BEGIN
    IF NOT kesto.is_suite_login(role_name) THEN
        RAISE EXCEPTION 'no login of the rights store: %', role_name USING ERRCODE = '42704';
    END IF;
    EXECUTE format('ALTER ROLE %I PASSWORD %L', role_name, verifier);
END $$;
CREATE FUNCTION kesto.set_administrator(role_name text, administrator boolean) RETURNS void
    LANGUAGE plpgsql SET search_path = pg_catalog AS $$
BEGIN
    IF NOT kesto.is_suite_login(role_name) THEN
        RAISE EXCEPTION 'no login of the rights store: %', role_name USING ERRCODE = '42704';
    END IF;
    IF administrator THEN
        EXECUTE format('GRANT kesto_admin TO %I', role_name);
        EXECUTE format('ALTER ROLE %I CREATEROLE', role_name);
    ELSE
        EXECUTE format('REVOKE kesto_admin FROM %I', role_name);
        EXECUTE format('ALTER ROLE %I NOCREATEROLE', role_name);
    END IF;
END $$;
CREATE FUNCTION kesto.drop_login(role_name text) RETURNS void
    LANGUAGE plpgsql SET search_path = pg_catalog AS $$
BEGIN
    IF kesto.is_suite_login(role_name) THEN
        EXECUTE format('DROP ROLE %I', role_name);
    END IF;
END $$;

GRANT USAGE ON SCHEMA kesto TO kesto_clerk, kesto_admin;
GRANT SELECT ON kesto.store_info, kesto.users, kesto.rules, kesto.procedure_settings,
    kesto.control_settings TO kesto_clerk;
GRANT SELECT, INSERT ON kesto.support_requests TO kesto_clerk;
GRANT UPDATE (comment) ON kesto.support_requests TO kesto_clerk;
GRANT SELECT, INSERT, UPDATE, DELETE ON kesto.users, kesto.rules, kesto.procedure_settings,
    kesto.control_settings, kesto.support_requests TO kesto_admin;
GRANT SELECT ON kesto.store_info TO kesto_admin;

ALTER TABLE kesto.users ENABLE ROW LEVEL SECURITY;
ALTER TABLE kesto.rules ENABLE ROW LEVEL SECURITY;
ALTER TABLE kesto.control_settings ENABLE ROW LEVEL SECURITY;
ALTER TABLE kesto.support_requests ENABLE ROW LEVEL SECURITY;

CREATE POLICY clerk_reads_own_record ON kesto.users FOR SELECT TO kesto_clerk
    USING (name_key = session_user::text);
CREATE POLICY clerk_reads_own_rules ON kesto.rules FOR SELECT TO kesto_clerk
    USING ((subject_kind = 0 AND subject_key = session_user::text)
           OR (subject_kind = 1 AND subject_key = (SELECT u.group_key FROM kesto.users AS u
                                                   WHERE u.name_key = session_user::text)));
CREATE POLICY clerk_reads_own_group ON kesto.control_settings FOR SELECT TO kesto_clerk
    USING (group_key = (SELECT u.group_key FROM kesto.users AS u
                        WHERE u.name_key = session_user::text));
CREATE POLICY clerk_reads_own_requests ON kesto.support_requests FOR SELECT TO kesto_clerk
    USING (user_key = session_user::text);
CREATE POLICY clerk_makes_own_requests ON kesto.support_requests FOR INSERT TO kesto_clerk
    WITH CHECK (user_key = session_user::text AND closed_at IS NULL);
CREATE POLICY clerk_comments_own_requests ON kesto.support_requests FOR UPDATE TO kesto_clerk
    USING (user_key = session_user::text AND closed_at IS NULL)
    WITH CHECK (user_key = session_user::text AND closed_at IS NULL);

CREATE POLICY administrator ON kesto.users TO kesto_admin USING (true) WITH CHECK (true);
CREATE POLICY administrator ON kesto.rules TO kesto_admin USING (true) WITH CHECK (true);
CREATE POLICY administrator ON kesto.control_settings TO kesto_admin
    USING (true) WITH CHECK (true);
CREATE POLICY administrator ON kesto.support_requests TO kesto_admin
    USING (true) WITH CHECK (true);
)sql";

// Failed sign-ins in a row of each user and when the last one was, kept by
// the server and its clock. A failed sign-in has no connection as the user,
// so tries are counted through the sign-in role kesto_sign_in, which may do
// nothing else: sign_in_begin claims a try before it is made (one at a time
// per user, each after the wait of the failures before it, so that claiming
// costs what guessing costs) and counts it as failed until the user's own
// connection calls sign_in_succeeded. At kLockAfterFailures the login role
// itself may no longer log in (NOLOGIN), so the server refuses even a
// client that goes around this program, until kesto-admin user unlock.
// The SECURITY DEFINER functions run as the store's owner, touch only logins
// of suite users and fix their search_path.
constexpr const char* kVersion3 = R"sql(
ALTER TABLE kesto.users ADD COLUMN failed_sign_ins integer NOT NULL DEFAULT 0,
                        ADD COLUMN last_failed_sign_in timestamptz;

-- The wait after FAILURES failures in a row: 1, 2, 4 ... seconds, at most 30.
CREATE FUNCTION kesto.failure_delay(failures integer) RETURNS integer
    LANGUAGE sql IMMUTABLE SET search_path = pg_catalog
    AS $$ SELECT CASE WHEN failures <= 0 THEN 0
                      WHEN failures > 5 THEN 30
                      ELSE least(30, 1 << (failures - 1)) END $$;
CREATE FUNCTION kesto.refuse_login(role_name text) RETURNS void
    LANGUAGE plpgsql SET search_path = pg_catalog AS $$
BEGIN
    IF (SELECT rolcanlogin FROM pg_roles WHERE rolname = role_name) THEN
        EXECUTE format('ALTER ROLE %I NOLOGIN', role_name);
    END IF;
END $$;
CREATE FUNCTION kesto.sign_in_begin(role_name text, OUT state text, OUT failures integer,
                                    OUT wait_ms bigint)
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
    counted integer;
    last_failure timestamptz;
    due timestamptz;
BEGIN
    failures := 0;
    wait_ms := 0;
    SELECT u.failed_sign_ins, u.last_failed_sign_in INTO counted, last_failure
        FROM kesto.users AS u WHERE u.name_key = role_name FOR UPDATE;
    IF NOT FOUND OR NOT kesto.is_suite_login(role_name) THEN
        state := 'unknown';
        RETURN;
    END IF;
    failures := counted;
    IF counted >= 100 THEN
        PERFORM kesto.refuse_login(role_name);
        state := 'locked';
        RETURN;
    END IF;
    due := last_failure + make_interval(secs => kesto.failure_delay(counted));
    IF due > clock_timestamp() THEN
        state := 'wait';
        wait_ms := ceil(extract(epoch FROM due - clock_timestamp()) * 1000)::bigint;
        RETURN;
    END IF;
    UPDATE kesto.users SET failed_sign_ins = counted + 1, last_failed_sign_in = clock_timestamp()
        WHERE name_key = role_name;
    failures := counted + 1;
    state := 'claimed';
END $$;
-- After a wrong password: at the ceiling the login goes.
CREATE FUNCTION kesto.sign_in_refused(role_name text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
    IF kesto.is_suite_login(role_name) AND
       (SELECT u.failed_sign_ins FROM kesto.users AS u WHERE u.name_key = role_name) >= 100 THEN
        PERFORM kesto.refuse_login(role_name);
    END IF;
END $$;
-- Called by the user's own connection: its count back to 0.
CREATE FUNCTION kesto.sign_in_succeeded() RETURNS void
    LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog
    AS $$ UPDATE kesto.users SET failed_sign_ins = 0, last_failed_sign_in = NULL
          WHERE name_key = session_user::text $$;
-- Run with the caller's rights, as kesto-admin user unlock.
CREATE FUNCTION kesto.allow_login(role_name text) RETURNS void
    LANGUAGE plpgsql SET search_path = pg_catalog AS $$
BEGIN
    IF NOT kesto.is_suite_login(role_name) THEN
        RAISE EXCEPTION 'no login of the rights store: %', role_name USING ERRCODE = '42704';
    END IF;
    EXECUTE format('ALTER ROLE %I LOGIN', role_name);
END $$;

REVOKE ALL ON FUNCTION kesto.refuse_login(text), kesto.sign_in_begin(text),
    kesto.sign_in_refused(text), kesto.sign_in_succeeded() FROM PUBLIC;
-- Every workstation holds the sign-in role's password, so a user's own
-- connection (kesto-admin user check) may count tries as well.
GRANT EXECUTE ON FUNCTION kesto.sign_in_begin(text), kesto.sign_in_refused(text)
    TO kesto_sign_in, kesto_clerk;
GRANT EXECUTE ON FUNCTION kesto.sign_in_succeeded() TO kesto_clerk;
GRANT USAGE ON SCHEMA kesto TO kesto_sign_in;
GRANT SELECT ON kesto.store_info TO kesto_sign_in;
)sql";

// Functions that run with other rights run only their own code: each pins
// search_path to pg_catalog with the caller's temporary schema last (so a
// caller's temporary type or table never stands in for the catalogue's; that
// schema is never searched for functions and operators), names every table
// and function with its schema, and checks its caller. They belong to roles
// that cannot log in: kesto_logins, the only role with CREATEROLE, owns just
// the functions that make, change and drop suite logins (the server has no
// other way to make a role or set another's password) and acts only on
// suite logins; kesto_functions, with no attribute at all, owns the counting
// of sign-ins. Suite administrators lose CREATEROLE: they manage users
// through these functions only. TEMP on the database goes from PUBLIC: no
// role of the store needs it.
constexpr const char* kVersion4 = R"sql(
DO $$
DECLARE r record;
BEGIN
    FOR r IN SELECT m.rolname FROM pg_catalog.pg_roles AS m
             JOIN pg_catalog.pg_auth_members AS a ON a.member = m.oid
             JOIN pg_catalog.pg_roles AS g ON g.oid = a.roleid
             WHERE g.rolname = 'kesto_admin' AND m.rolcreaterole AND NOT m.rolsuper LOOP
        EXECUTE pg_catalog.format('ALTER ROLE %I NOCREATEROLE', r.rolname);
    END LOOP;
    IF pg_catalog.pg_has_role(current_user, (SELECT d.datdba FROM pg_catalog.pg_database AS d
                                             WHERE d.datname = pg_catalog.current_database()),
                              'USAGE') THEN
        EXECUTE pg_catalog.format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC',
                                  pg_catalog.current_database());
    END IF;
END
$$;

-- A suite login: a member of kesto_clerk that is nothing else on the server
-- (no attribute, no other membership, owns nothing, none of the store's own
-- roles and not the store's owner).
CREATE OR REPLACE FUNCTION kesto.is_suite_login(role_name text) RETURNS boolean
    LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp
    AS $$ SELECT EXISTS (
        SELECT 1 FROM pg_catalog.pg_roles AS r
        WHERE r.rolname = role_name
          AND NOT r.rolsuper AND NOT r.rolcreaterole AND NOT r.rolcreatedb
          AND NOT r.rolreplication AND NOT r.rolbypassrls
          AND r.rolname NOT IN ('kesto_clerk', 'kesto_admin', 'kesto_sign_in', 'kesto_functions',
                                'kesto_logins')
          AND r.oid <> (SELECT n.nspowner FROM pg_catalog.pg_namespace AS n
                        WHERE n.nspname = 'kesto')
          AND EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members AS m
                      JOIN pg_catalog.pg_roles AS g ON g.oid = m.roleid
                      WHERE m.member = r.oid AND g.rolname = 'kesto_clerk')
          AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members AS m
                          JOIN pg_catalog.pg_roles AS g ON g.oid = m.roleid
                          WHERE m.member = r.oid
                            AND g.rolname NOT IN ('kesto_clerk', 'kesto_admin'))
          AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_shdepend AS d
                          WHERE d.refclassid = 'pg_catalog.pg_authid'::pg_catalog.regclass
                            AND d.refobjid = r.oid AND d.deptype = 'o')) $$;
-- Whether the session's user administers the store: a suite administrator
-- or the store's owner (a superuser counts as everyone).
CREATE OR REPLACE FUNCTION kesto.caller_administers() RETURNS boolean
    LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp
    AS $$ SELECT pg_catalog.pg_has_role(session_user, 'kesto_admin', 'MEMBER')
              OR pg_catalog.pg_has_role(session_user, n.nspowner, 'MEMBER')
          FROM pg_catalog.pg_namespace AS n WHERE n.nspname = 'kesto' $$;
-- Refuses, unless the caller administers the store (or SELF_ALLOWED and the
-- login is the caller's own), ROLE_NAME is a suite login and VERIFIER (when
-- given) is a SCRAM-SHA-256 verifier and no clear password.
CREATE OR REPLACE FUNCTION kesto.check_login_change(role_name text, self_allowed boolean,
                                                    verifier text) RETURNS void
    LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF NOT (kesto.caller_administers()
            OR (self_allowed AND role_name = CAST(session_user AS pg_catalog.text))) THEN
        RAISE EXCEPTION 'only an administrator of the rights store manages its users'
            USING ERRCODE = '42501';
    END IF;
    IF role_name IS NOT NULL AND NOT kesto.is_suite_login(role_name) THEN
        RAISE EXCEPTION 'no login of the rights store: %', role_name USING ERRCODE = '42704';
    END IF;
    IF verifier IS NOT NULL AND verifier !~
            '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
        RAISE EXCEPTION 'not a SCRAM-SHA-256 verifier' USING ERRCODE = '22023';
    END IF;
END $$;

CREATE OR REPLACE FUNCTION kesto.create_login(role_name text, verifier text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM kesto.check_login_change(NULL, false, verifier);
    IF role_name IS NULL OR role_name = '' THEN
        RAISE EXCEPTION 'no login name' USING ERRCODE = '22023';
    END IF;
    EXECUTE pg_catalog.format('CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE '
                              'NOREPLICATION NOBYPASSRLS INHERIT PASSWORD %L IN ROLE kesto_clerk',
                              role_name, verifier);
END $$;
CREATE OR REPLACE FUNCTION kesto.set_login_password(role_name text, verifier text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM kesto.check_login_change(role_name, true, coalesce(verifier, ''));
    EXECUTE pg_catalog.format('ALTER ROLE %I PASSWORD %L', role_name, verifier);
END $$;
CREATE OR REPLACE FUNCTION kesto.set_administrator(role_name text, administrator boolean)
    RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM kesto.check_login_change(role_name, false, NULL);
    IF administrator THEN
        EXECUTE pg_catalog.format('GRANT kesto_admin TO %I', role_name);
    ELSE
        EXECUTE pg_catalog.format('REVOKE kesto_admin FROM %I', role_name);
    END IF;
END $$;
CREATE OR REPLACE FUNCTION kesto.drop_login(role_name text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM kesto.check_login_change(NULL, false, NULL);
    IF kesto.is_suite_login(role_name) THEN
        EXECUTE pg_catalog.format('DROP ROLE %I', role_name);
    END IF;
END $$;
CREATE OR REPLACE FUNCTION kesto.allow_login(role_name text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM kesto.check_login_change(role_name, false, NULL);
    EXECUTE pg_catalog.format('ALTER ROLE %I LOGIN', role_name);
END $$;
-- Called by the counting of sign-ins only, and acting only on a suite login
-- whose count has reached the ceiling.
CREATE OR REPLACE FUNCTION kesto.refuse_login(role_name text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF kesto.is_suite_login(role_name)
       AND (SELECT u.failed_sign_ins FROM kesto.users AS u WHERE u.name_key = role_name) >= 100
       AND (SELECT r.rolcanlogin FROM pg_catalog.pg_roles AS r WHERE r.rolname = role_name) THEN
        EXECUTE pg_catalog.format('ALTER ROLE %I NOLOGIN', role_name);
    END IF;
END $$;

CREATE OR REPLACE FUNCTION kesto.failure_delay(failures integer) RETURNS integer
    LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp
    AS $$ SELECT CASE WHEN failures <= 0 THEN 0
                      WHEN failures > 5 THEN 30
                      ELSE least(30, 1 << (failures - 1)) END $$;
CREATE OR REPLACE FUNCTION kesto.sign_in_begin(role_name text, OUT state text,
                                               OUT failures integer, OUT wait_ms bigint)
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    counted pg_catalog.int4;
    last_failure pg_catalog.timestamptz;
    due pg_catalog.timestamptz;
BEGIN
    failures := 0;
    wait_ms := 0;
    SELECT u.failed_sign_ins, u.last_failed_sign_in INTO counted, last_failure
        FROM kesto.users AS u WHERE u.name_key = role_name FOR UPDATE;
    IF NOT FOUND OR NOT kesto.is_suite_login(role_name) THEN
        state := 'unknown';
        RETURN;
    END IF;
    failures := counted;
    IF counted >= 100 THEN
        PERFORM kesto.refuse_login(role_name);
        state := 'locked';
        RETURN;
    END IF;
    due := last_failure + pg_catalog.make_interval(secs => kesto.failure_delay(counted));
    IF due > pg_catalog.clock_timestamp() THEN
        state := 'wait';
        wait_ms := pg_catalog.ceil(EXTRACT(epoch FROM due - pg_catalog.clock_timestamp())
                                   * 1000)::bigint;
        RETURN;
    END IF;
    UPDATE kesto.users SET failed_sign_ins = counted + 1,
                           last_failed_sign_in = pg_catalog.clock_timestamp()
        WHERE name_key = role_name;
    failures := counted + 1;
    state := 'claimed';
END $$;
CREATE OR REPLACE FUNCTION kesto.sign_in_refused(role_name text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM kesto.refuse_login(role_name);
END $$;
CREATE OR REPLACE FUNCTION kesto.sign_in_succeeded() RETURNS void
    LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
    AS $$ UPDATE kesto.users SET failed_sign_ins = 0, last_failed_sign_in = NULL
          WHERE name_key = CAST(session_user AS pg_catalog.text) $$;

GRANT USAGE ON SCHEMA kesto TO kesto_functions, kesto_logins;
GRANT SELECT (name_key, failed_sign_ins, last_failed_sign_in),
    UPDATE (failed_sign_ins, last_failed_sign_in) ON kesto.users TO kesto_functions;
GRANT SELECT (name_key, failed_sign_ins) ON kesto.users TO kesto_logins;
DROP POLICY IF EXISTS store_functions ON kesto.users;
CREATE POLICY store_functions ON kesto.users TO kesto_functions, kesto_logins
    USING (true) WITH CHECK (true);

ALTER FUNCTION kesto.create_login(text, text) OWNER TO kesto_logins;
ALTER FUNCTION kesto.set_login_password(text, text) OWNER TO kesto_logins;
ALTER FUNCTION kesto.set_administrator(text, boolean) OWNER TO kesto_logins;
ALTER FUNCTION kesto.drop_login(text) OWNER TO kesto_logins;
ALTER FUNCTION kesto.allow_login(text) OWNER TO kesto_logins;
ALTER FUNCTION kesto.refuse_login(text) OWNER TO kesto_logins;
ALTER FUNCTION kesto.sign_in_begin(text) OWNER TO kesto_functions;
ALTER FUNCTION kesto.sign_in_refused(text) OWNER TO kesto_functions;
ALTER FUNCTION kesto.sign_in_succeeded() OWNER TO kesto_functions;

REVOKE ALL ON FUNCTION kesto.create_login(text, text), kesto.set_login_password(text, text),
    kesto.set_administrator(text, boolean), kesto.drop_login(text), kesto.allow_login(text),
    kesto.refuse_login(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kesto.create_login(text, text), kesto.set_login_password(text, text),
    kesto.set_administrator(text, boolean), kesto.drop_login(text), kesto.allow_login(text)
    TO kesto_admin, CURRENT_USER;
GRANT EXECUTE ON FUNCTION kesto.set_login_password(text, text) TO kesto_clerk;
GRANT EXECUTE ON FUNCTION kesto.refuse_login(text) TO kesto_functions;
-- Tries are claimed through the sign-in role only (kesto-admin user check too).
REVOKE EXECUTE ON FUNCTION kesto.sign_in_begin(text), kesto.sign_in_refused(text)
    FROM kesto_clerk;

-- From version 16 on, CREATEROLE acts only on the roles one administers:
-- kesto_logins administers the group roles and the suite's logins, with
-- neither their rights nor the right to act as them.
DO $$
DECLARE r record;
BEGIN
    IF pg_catalog.current_setting('server_version_num')::integer >= 160000 THEN
        EXECUTE 'GRANT kesto_clerk, kesto_admin TO kesto_logins '
                'WITH ADMIN OPTION, INHERIT FALSE, SET FALSE';
        FOR r IN SELECT m.rolname FROM pg_catalog.pg_roles AS m
                 JOIN pg_catalog.pg_auth_members AS a ON a.member = m.oid
                 JOIN pg_catalog.pg_roles AS g ON g.oid = a.roleid
                 WHERE g.rolname = 'kesto_clerk' AND kesto.is_suite_login(m.rolname) LOOP
            EXECUTE pg_catalog.format('GRANT %I TO kesto_logins '
                                      'WITH ADMIN OPTION, INHERIT FALSE, SET FALSE', r.rolname);
        END LOOP;
    END IF;
END
$$;
)sql";

// Whoever runs the steps becomes a member of the roles that own the
// functions for as long as it takes to hand them over (a function is given
// only to a role one may act as, which may create in the schema meanwhile).
constexpr const char* kTakeFunctionRoles = R"sql(
GRANT kesto_functions, kesto_logins TO CURRENT_USER;
GRANT CREATE ON SCHEMA kesto TO kesto_functions, kesto_logins;
)sql";
constexpr const char* kLeaveFunctionRoles = R"sql(
REVOKE CREATE ON SCHEMA kesto FROM kesto_functions, kesto_logins;
REVOKE kesto_functions, kesto_logins FROM CURRENT_USER;
)sql";

// Every change of users, rules, settings and support requests as one row,
// written by the server in the transaction of the change: triggers whose
// functions run with the rights of kesto_functions (which alone may write
// the history), so that a row is written whoever makes the change, even a
// client that goes around this program. Nobody but the
// owner may change or remove a row; administrators may read them; clerks
// may not. Who made a change is the session's login role: a suite user's
// name when it is one's, else the role. Values are kept as on the file
// (schema.cpp). A password lives in the user's login role, where no trigger
// sees it: the store marks the change in password_changed_at.
constexpr const char* kVersion5 = R"sql(
CREATE TABLE kesto.history (
    id            bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    changed_at    timestamptz NOT NULL DEFAULT pg_catalog.now(),
    actor         text NOT NULL,
    actor_key     text COLLATE "C" NOT NULL,
    actor_kind    text NOT NULL, -- user or role
    object        text NOT NULL,
    action        text NOT NULL,
    application   text,
    app_key       text COLLATE "C",
    procedure     text,
    procedure_key text COLLATE "C",
    subject_kind  smallint,
    subject       text,
    subject_key   text COLLATE "C",
    group_key     text COLLATE "C",
    old_group_key text COLLATE "C",
    item          text,
    old_value     text,
    new_value     text
);
CREATE INDEX history_by_time ON kesto.history (changed_at);
ALTER TABLE kesto.users ADD COLUMN password_changed_at timestamptz;

-- Writes one row, naming the session's login role. Only the trigger
-- functions below (which run as kesto_functions) may call it.
CREATE FUNCTION kesto.write_history(object text, action text, application text, app_key text,
                                    procedure text, procedure_key text, subject_kind smallint,
                                    subject text, subject_key text, group_key text,
                                    old_group_key text, item text, old_value text,
                                    new_value text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    login text := CAST(session_user AS pg_catalog.text);
    known text;
BEGIN
    SELECT u.name INTO known FROM kesto.users AS u WHERE u.name_key = login;
    INSERT INTO kesto.history (actor, actor_key, actor_kind, object, action, application,
                               app_key, procedure, procedure_key, subject_kind, subject,
                               subject_key, group_key, old_group_key, item, old_value, new_value)
    VALUES (coalesce(known, login), login, CASE WHEN known IS NULL THEN 'role' ELSE 'user' END,
            object, action, application, app_key, procedure, procedure_key, subject_kind,
            subject, subject_key, group_key, old_group_key, item, old_value, new_value);
END $$;

CREATE FUNCTION kesto.history_of_users() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        PERFORM kesto.write_history('user', 'added', NULL, NULL, NULL, NULL, 0::smallint,
            NEW.name, NEW.name_key, NEW.group_key, NULL, NULL, NULL,
            NEW.group_name || E'\t' || NEW.company);
    ELSIF TG_OP = 'DELETE' THEN
        PERFORM kesto.write_history('user', 'removed', NULL, NULL, NULL, NULL, 0::smallint,
            OLD.name, OLD.name_key, NULL, OLD.group_key, NULL,
            OLD.group_name || E'\t' || OLD.company, NULL);
    ELSE
        IF OLD.group_name IS DISTINCT FROM NEW.group_name
           OR OLD.company IS DISTINCT FROM NEW.company THEN
            PERFORM kesto.write_history('user', 'changed', NULL, NULL, NULL, NULL, 0::smallint,
                NEW.name, NEW.name_key, NEW.group_key, OLD.group_key, NULL,
                OLD.group_name || E'\t' || OLD.company, NEW.group_name || E'\t' || NEW.company);
        END IF;
        IF OLD.password_changed_at IS DISTINCT FROM NEW.password_changed_at THEN
            PERFORM kesto.write_history('password', 'changed', NULL, NULL, NULL, NULL,
                0::smallint, NEW.name, NEW.name_key, NEW.group_key, NULL, NULL, NULL, NULL);
        END IF;
        -- A user's own successful sign-in sets the count back too; that is no
        -- change anybody made.
        IF OLD.failed_sign_ins > 0 AND NEW.failed_sign_ins = 0
           AND NEW.name_key <> CAST(session_user AS pg_catalog.text) THEN
            PERFORM kesto.write_history('unlock', 'changed', NULL, NULL, NULL, NULL,
                0::smallint, NEW.name, NEW.name_key, NEW.group_key, NULL, NULL,
                OLD.failed_sign_ins::text, NULL);
        END IF;
    END IF;
    RETURN NULL;
END $$;

CREATE FUNCTION kesto.rule_flags(r kesto.rules) RETURNS text
    LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp
    AS $$ SELECT r.may_run::int::text || r.may_add::int::text || r.may_modify::int::text
                 || r.may_delete::int::text || r.view_only::int::text $$;
CREATE FUNCTION kesto.history_of_rules() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    r kesto.rules;
BEGIN
    IF TG_OP = 'DELETE' THEN r := OLD; ELSE r := NEW; END IF;
    IF TG_OP = 'UPDATE' AND kesto.rule_flags(OLD) = kesto.rule_flags(NEW) THEN
        RETURN NULL;
    END IF;
    PERFORM kesto.write_history('rule',
        CASE TG_OP WHEN 'INSERT' THEN 'added' WHEN 'DELETE' THEN 'removed' ELSE 'changed' END,
        r.application, r.app_key, r.procedure, r.procedure_key, r.subject_kind, r.subject,
        r.subject_key, CASE WHEN r.subject_kind = 1 THEN r.subject_key END, NULL, NULL,
        CASE WHEN TG_OP <> 'INSERT' THEN kesto.rule_flags(OLD) END,
        CASE WHEN TG_OP <> 'DELETE' THEN kesto.rule_flags(NEW) END);
    RETURN NULL;
END $$;

CREATE FUNCTION kesto.history_of_procedure_settings() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    p kesto.procedure_settings;
BEGIN
    IF TG_OP = 'DELETE' THEN p := OLD; ELSE p := NEW; END IF;
    IF TG_OP = 'UPDATE' AND OLD.value = NEW.value THEN
        RETURN NULL;
    END IF;
    PERFORM kesto.write_history('procedure_setting',
        CASE TG_OP WHEN 'INSERT' THEN 'added' WHEN 'DELETE' THEN 'removed' ELSE 'changed' END,
        p.application, p.app_key, p.procedure, p.procedure_key, NULL, NULL, NULL, NULL, NULL,
        NULL, CASE WHEN TG_OP <> 'INSERT' THEN OLD.value END,
        CASE WHEN TG_OP <> 'DELETE' THEN NEW.value END);
    RETURN NULL;
END $$;

CREATE FUNCTION kesto.history_of_control_settings() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    c kesto.control_settings;
BEGIN
    IF TG_OP = 'DELETE' THEN c := OLD; ELSE c := NEW; END IF;
    IF TG_OP = 'UPDATE' AND OLD.value = NEW.value THEN
        RETURN NULL;
    END IF;
    PERFORM kesto.write_history('control_setting',
        CASE TG_OP WHEN 'INSERT' THEN 'added' WHEN 'DELETE' THEN 'removed' ELSE 'changed' END,
        c.application, c.app_key, c.procedure, c.procedure_key, 1::smallint, c.group_name,
        c.group_key, c.group_key, NULL, c.control,
        CASE WHEN TG_OP <> 'INSERT' THEN OLD.value END,
        CASE WHEN TG_OP <> 'DELETE' THEN NEW.value END);
    RETURN NULL;
END $$;

CREATE FUNCTION kesto.history_of_support_requests() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM kesto.write_history('support_request', 'closed', NEW.application, NULL,
        NEW.procedure, pg_catalog.upper(pg_catalog.rtrim(NEW.procedure)), 0::smallint, NEW.user_name, NEW.user_key,
        NULL, NULL, NEW.id::text, NULL, NEW.comment);
    RETURN NULL;
END $$;

CREATE TRIGGER history AFTER INSERT OR UPDATE OR DELETE ON kesto.users
    FOR EACH ROW EXECUTE FUNCTION kesto.history_of_users();
CREATE TRIGGER history AFTER INSERT OR UPDATE OR DELETE ON kesto.rules
    FOR EACH ROW EXECUTE FUNCTION kesto.history_of_rules();
CREATE TRIGGER history AFTER INSERT OR UPDATE OR DELETE ON kesto.procedure_settings
    FOR EACH ROW EXECUTE FUNCTION kesto.history_of_procedure_settings();
CREATE TRIGGER history AFTER INSERT OR UPDATE OR DELETE ON kesto.control_settings
    FOR EACH ROW EXECUTE FUNCTION kesto.history_of_control_settings();
CREATE TRIGGER history AFTER UPDATE OF closed_at ON kesto.support_requests
    FOR EACH ROW WHEN (OLD.closed_at IS NULL AND NEW.closed_at IS NOT NULL)
    EXECUTE FUNCTION kesto.history_of_support_requests();

REVOKE ALL ON FUNCTION kesto.write_history(text, text, text, text, text, text, smallint, text,
    text, text, text, text, text, text), kesto.history_of_users(), kesto.history_of_rules(),
    kesto.history_of_procedure_settings(), kesto.history_of_control_settings(),
    kesto.history_of_support_requests() FROM PUBLIC;
REVOKE ALL ON kesto.history FROM PUBLIC;
GRANT SELECT ON kesto.history TO kesto_admin;

-- Called with a password change, by whoever may make it: the user, or one
-- who administers the store.
CREATE FUNCTION kesto.mark_password_changed(role_name text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF NOT (kesto.caller_administers()
            OR role_name = CAST(session_user AS pg_catalog.text)) THEN
        RAISE EXCEPTION 'permission denied to mark the password of %', role_name
            USING ERRCODE = '42501';
    END IF;
    UPDATE kesto.users SET password_changed_at = pg_catalog.now() WHERE name_key = role_name;
END $$;

GRANT SELECT (name), UPDATE (password_changed_at) ON kesto.users TO kesto_functions;
GRANT INSERT ON kesto.history TO kesto_functions;
ALTER FUNCTION kesto.write_history(text, text, text, text, text, text, smallint, text, text,
    text, text, text, text, text) OWNER TO kesto_functions;
ALTER FUNCTION kesto.history_of_users() OWNER TO kesto_functions;
ALTER FUNCTION kesto.history_of_rules() OWNER TO kesto_functions;
ALTER FUNCTION kesto.history_of_procedure_settings() OWNER TO kesto_functions;
ALTER FUNCTION kesto.history_of_control_settings() OWNER TO kesto_functions;
ALTER FUNCTION kesto.history_of_support_requests() OWNER TO kesto_functions;
ALTER FUNCTION kesto.mark_password_changed(text) OWNER TO kesto_functions;
REVOKE ALL ON FUNCTION kesto.mark_password_changed(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kesto.mark_password_changed(text) TO kesto_clerk, kesto_admin,
    CURRENT_USER;
)sql";

// Failed sign-ins are counted for each user and each workstation (the
// address the server sees, "local" for its own socket), in a table of their
// own that names no user: a name that is no user's is counted exactly as a
// user's is, so that no answer tells them apart. Whoever holds the sign-in
// role's password can then claim, wait and lock only the tries of the
// workstation it works from; a user at another workstation is neither
// delayed nor locked by it. A claim never waits on another session: a try
// whose count another session of the same workstation holds locked is made
// with the waits that count asks for but not counted (the holder could as
// well go around these programs and not count at all), and the sign-in
// role's sessions end when they sit idle in a transaction or run long. The
// server no longer refuses a login at the ceiling (NOLOGIN), since one
// workstation's claims would lock out the user at every other; a login that
// an older version refused stays refused until kesto-admin user unlock.
// A workstation holds at most 1,000 names at once (a success or an unlock
// frees its name); past that, its claims of new names are locked.
constexpr const char* kVersion6 = R"sql(
CREATE TABLE kesto.sign_in_tries (
    name_key     text COLLATE "C" NOT NULL,
    client       text COLLATE "C" NOT NULL,
    failures     integer NOT NULL,
    last_failure timestamptz NOT NULL,
    PRIMARY KEY (name_key, client)
);
CREATE INDEX sign_in_tries_by_client ON kesto.sign_in_tries (client);
ALTER TABLE kesto.sign_in_tries ENABLE ROW LEVEL SECURITY;
CREATE POLICY store_functions ON kesto.sign_in_tries TO kesto_functions
    USING (true) WITH CHECK (true);
CREATE POLICY administrator ON kesto.sign_in_tries TO kesto_admin USING (true) WITH CHECK (true);
GRANT SELECT, INSERT, UPDATE, DELETE ON kesto.sign_in_tries TO kesto_functions;
GRANT SELECT, DELETE ON kesto.sign_in_tries TO kesto_admin;

DROP FUNCTION kesto.sign_in_refused(text), kesto.refuse_login(text);
ALTER TABLE kesto.users DROP COLUMN failed_sign_ins, DROP COLUMN last_failed_sign_in;
REVOKE SELECT (name_key) ON kesto.users FROM kesto_logins;
GRANT SELECT (name_key, group_key) ON kesto.users TO kesto_functions;

-- The history: a user's changes without the count, which left the row, and
-- an unlock as the counts of a user that one who administers the store
-- removed (not the user's own success), one row for each user.
CREATE OR REPLACE FUNCTION kesto.history_of_users() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        PERFORM kesto.write_history('user', 'added', NULL, NULL, NULL, NULL, 0::smallint,
            NEW.name, NEW.name_key, NEW.group_key, NULL, NULL, NULL,
            NEW.group_name || E'\t' || NEW.company);
    ELSIF TG_OP = 'DELETE' THEN
        PERFORM kesto.write_history('user', 'removed', NULL, NULL, NULL, NULL, 0::smallint,
            OLD.name, OLD.name_key, NULL, OLD.group_key, NULL,
            OLD.group_name || E'\t' || OLD.company, NULL);
    ELSE
        IF OLD.group_name IS DISTINCT FROM NEW.group_name
           OR OLD.company IS DISTINCT FROM NEW.company THEN
            PERFORM kesto.write_history('user', 'changed', NULL, NULL, NULL, NULL, 0::smallint,
                NEW.name, NEW.name_key, NEW.group_key, OLD.group_key, NULL,
                OLD.group_name || E'\t' || OLD.company, NEW.group_name || E'\t' || NEW.company);
        END IF;
        IF OLD.password_changed_at IS DISTINCT FROM NEW.password_changed_at THEN
            PERFORM kesto.write_history('password', 'changed', NULL, NULL, NULL, NULL,
                0::smallint, NEW.name, NEW.name_key, NEW.group_key, NULL, NULL, NULL, NULL);
        END IF;
    END IF;
    RETURN NULL;
END $$;
CREATE FUNCTION kesto.history_of_sign_in_tries() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    r record;
BEGIN
    FOR r IN SELECT u.name, u.name_key, u.group_key, pg_catalog.max(g.failures) AS failures
             FROM gone AS g JOIN kesto.users AS u ON u.name_key = g.name_key
             WHERE g.name_key <> CAST(session_user AS pg_catalog.text)
             GROUP BY u.name, u.name_key, u.group_key LOOP
        PERFORM kesto.write_history('unlock', 'changed', NULL, NULL, NULL, NULL, 0::smallint,
            r.name, r.name_key, r.group_key, NULL, NULL, r.failures::pg_catalog.text, NULL);
    END LOOP;
    RETURN NULL;
END $$;
ALTER FUNCTION kesto.history_of_sign_in_tries() OWNER TO kesto_functions;
REVOKE ALL ON FUNCTION kesto.history_of_sign_in_tries() FROM PUBLIC;
CREATE TRIGGER history AFTER DELETE ON kesto.sign_in_tries
    REFERENCING OLD TABLE AS gone FOR EACH STATEMENT
    EXECUTE FUNCTION kesto.history_of_sign_in_tries();

-- The workstation the session comes from.
CREATE FUNCTION kesto.sign_in_client() RETURNS text
    LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp
    AS $$ SELECT coalesce(pg_catalog.host(pg_catalog.inet_client_addr()), 'local') $$;

CREATE OR REPLACE FUNCTION kesto.sign_in_begin(role_name text, OUT state text,
                                               OUT failures integer, OUT wait_ms bigint)
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp SET lock_timeout = '200ms' AS $$
DECLARE
    me pg_catalog.text := kesto.sign_in_client();
    counted pg_catalog.int4;
    last_failure pg_catalog.timestamptz;
    due pg_catalog.timestamptz;
    held pg_catalog.bool := false;
BEGIN
    failures := 0;
    wait_ms := 0;
    SELECT t.failures, t.last_failure INTO counted, last_failure FROM kesto.sign_in_tries AS t
        WHERE t.name_key = role_name AND t.client = me FOR UPDATE SKIP LOCKED;
    IF NOT FOUND THEN
        SELECT t.failures, t.last_failure INTO counted, last_failure
            FROM kesto.sign_in_tries AS t WHERE t.name_key = role_name AND t.client = me;
        held := FOUND;
    END IF;
    IF counted IS NULL THEN
        IF (SELECT pg_catalog.count(*) FROM kesto.sign_in_tries AS t WHERE t.client = me)
               >= 1000 THEN
            state := 'locked';
            failures := 100;
            RETURN;
        END IF;
        BEGIN
            INSERT INTO kesto.sign_in_tries (name_key, client, failures, last_failure)
                VALUES (role_name, me, 1, pg_catalog.clock_timestamp())
                ON CONFLICT DO NOTHING;
        EXCEPTION WHEN lock_not_available THEN
            NULL; -- another session's claim of the same name is still open
        END;
        failures := 1;
        state := 'claimed';
        RETURN;
    END IF;
    failures := counted;
    IF counted >= 100 THEN
        state := 'locked';
        RETURN;
    END IF;
    due := last_failure + pg_catalog.make_interval(secs => kesto.failure_delay(counted));
    IF due > pg_catalog.clock_timestamp() THEN
        state := 'wait';
        wait_ms := pg_catalog.ceil(EXTRACT(epoch FROM due - pg_catalog.clock_timestamp())
                                   * 1000)::bigint;
        RETURN;
    END IF;
    IF NOT held THEN
        UPDATE kesto.sign_in_tries SET failures = counted + 1,
                                       last_failure = pg_catalog.clock_timestamp()
            WHERE name_key = role_name AND client = me;
    END IF;
    failures := counted + 1;
    state := 'claimed';
END $$;
-- Called by the user's own connection: the count of its workstation goes,
-- unless another session holds it.
CREATE OR REPLACE FUNCTION kesto.sign_in_succeeded() RETURNS void
    LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
    AS $$ DELETE FROM kesto.sign_in_tries
          WHERE (name_key, client) IN (
              SELECT t.name_key, t.client FROM kesto.sign_in_tries AS t
              WHERE t.name_key = CAST(session_user AS pg_catalog.text)
                AND t.client = kesto.sign_in_client()
              FOR UPDATE SKIP LOCKED) $$;

ALTER ROLE kesto_sign_in SET statement_timeout = '5s';
ALTER ROLE kesto_sign_in SET lock_timeout = '1s';
ALTER ROLE kesto_sign_in SET idle_in_transaction_session_timeout = '5s';
)sql";

// What was done in the window a request was made from, as a scenario script
// (UTF-8): the server caps its size (kSupportScriptLimit bytes); it is read
// as the request is, by administrators and the request's own clerk, and the
// clerk may take it off its own open request.
constexpr const char* kVersion7 = R"sql(
ALTER TABLE kesto.support_requests ADD COLUMN script text NOT NULL DEFAULT ''
    CONSTRAINT support_script_size CHECK (octet_length(script) <= 65536);
GRANT UPDATE (script) ON kesto.support_requests TO kesto_clerk;
)sql";

// Support requests the server vouches for: a request's time is the
// server's, a clerk's request carries the user name of the clerk's own
// record, topic and comment are one line of at most 255 characters (as the
// support window takes them; older rows are left as they are), a clerk
// changes its request only while it is open and within the hour it was
// made, and holds at most 20 open requests at once.
constexpr const char* kVersion8 = R"sql(
CREATE FUNCTION kesto.vouch_for_support_request() RETURNS trigger
    LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    login pg_catalog.text := CAST(session_user AS pg_catalog.text);
BEGIN
    IF TG_OP = 'INSERT' THEN
        NEW.requested_at := pg_catalog.floor(EXTRACT(epoch FROM pg_catalog.now()))::bigint;
    ELSE
        NEW.requested_at := OLD.requested_at;
    END IF;
    IF kesto.caller_administers() THEN
        RETURN NEW;
    END IF;
    IF TG_OP = 'INSERT' THEN
        NEW.user_name := coalesce((SELECT u.name FROM kesto.users AS u WHERE u.name_key = login),
                                  login);
        IF (SELECT pg_catalog.count(*) FROM kesto.support_requests AS q
            WHERE q.user_key = login AND q.closed_at IS NULL) >= 20 THEN
            RAISE EXCEPTION 'too many open support requests of %', login USING ERRCODE = '54000';
        END IF;
    ELSE
        NEW.user_name := OLD.user_name;
    END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER vouch BEFORE INSERT OR UPDATE ON kesto.support_requests
    FOR EACH ROW EXECUTE FUNCTION kesto.vouch_for_support_request();
ALTER TABLE kesto.support_requests
    ADD CONSTRAINT support_topic
        CHECK (pg_catalog.char_length(topic) <= 255 AND topic !~ '[[:cntrl:]]') NOT VALID,
    ADD CONSTRAINT support_comment
        CHECK (pg_catalog.char_length(comment) <= 255 AND comment !~ '[[:cntrl:]]') NOT VALID;
DROP POLICY clerk_comments_own_requests ON kesto.support_requests;
CREATE POLICY clerk_comments_own_requests ON kesto.support_requests FOR UPDATE TO kesto_clerk
    USING (user_key = session_user::text AND closed_at IS NULL
           AND requested_at > floor(extract(epoch FROM now()))::bigint - 3600)
    WITH CHECK (user_key = session_user::text AND closed_at IS NULL);
)sql";

// The users of a group found by its index, without reading every user.
constexpr const char* kVersion9 = R"sql(
CREATE INDEX users_by_group ON kesto.users (group_key, name_key);
)sql";

// A claimed try that was never made (the user's own connection refused for
// another reason than the password: no free connection, the server shutting
// down, the network) is withdrawn by the sign-in role's session that claimed
// it, once, within a minute of the claim: the count and the time of the last
// failure go back to what they were before it. Each claim records the
// session that made it and the failure before it; any other change of the
// count forgets them. Claims of an older version are not withdrawn.
constexpr const char* kVersion10 = R"sql(
ALTER TABLE kesto.sign_in_tries ADD COLUMN claimed_by integer,
                                ADD COLUMN failure_before timestamptz;
CREATE FUNCTION kesto.sign_in_claimed() RETURNS trigger
    LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        NEW.claimed_by := pg_catalog.pg_backend_pid();
        NEW.failure_before := NULL;
    ELSIF NEW.failures > OLD.failures THEN
        NEW.claimed_by := pg_catalog.pg_backend_pid();
        NEW.failure_before := OLD.last_failure;
    ELSE
        NEW.claimed_by := NULL;
        NEW.failure_before := NULL;
    END IF;
    RETURN NEW;
END $$;
REVOKE ALL ON FUNCTION kesto.sign_in_claimed() FROM PUBLIC;
CREATE TRIGGER claimed BEFORE INSERT OR UPDATE ON kesto.sign_in_tries
    FOR EACH ROW EXECUTE FUNCTION kesto.sign_in_claimed();

-- True when the calling session's claim of ROLE_NAME at its workstation was
-- withdrawn; false when there is none to withdraw (never claimed here, too
-- old, already withdrawn, or held by another session: it stays counted).
CREATE FUNCTION kesto.sign_in_withdraw(role_name text) RETURNS boolean
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp SET lock_timeout = '200ms' AS $$
DECLARE
    me pg_catalog.text := kesto.sign_in_client();
    counted pg_catalog.int4;
    earlier pg_catalog.timestamptz;
BEGIN
    IF CAST(session_user AS pg_catalog.text) OPERATOR(pg_catalog.<>) 'kesto_sign_in' THEN
        RAISE EXCEPTION 'only the sign-in role withdraws a claimed try'
            USING ERRCODE = '42501';
    END IF;
    SELECT t.failures, t.failure_before INTO counted, earlier FROM kesto.sign_in_tries AS t
        WHERE t.name_key = role_name AND t.client = me
          AND t.claimed_by = pg_catalog.pg_backend_pid()
          AND t.last_failure > pg_catalog.clock_timestamp()
                               - pg_catalog.make_interval(secs => 60)
        FOR UPDATE SKIP LOCKED;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    UPDATE kesto.sign_in_tries AS t
        SET failures = counted - 1,
            last_failure = coalesce(earlier, t.last_failure)
        WHERE t.name_key = role_name AND t.client = me;
    RETURN true;
END $$;
ALTER FUNCTION kesto.sign_in_withdraw(text) OWNER TO kesto_functions;
REVOKE ALL ON FUNCTION kesto.sign_in_withdraw(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kesto.sign_in_withdraw(text) TO kesto_sign_in;
)sql";

// Whether the caller sees any rule of an application, or of one of its
// procedures: what verify() says of a refusal that no rule decides. They run
// with the caller's rights, so a clerk's row-level security decides, as it
// did when they were subqueries of the check. As functions they are planned
// and started only when a check finds no rule, not on every check.
constexpr const char* kVersion11 = R"sql(
CREATE FUNCTION kesto.application_has_rules(app_key text) RETURNS boolean
    LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    RETURN EXISTS (SELECT 1 FROM kesto.rules AS r
                   WHERE r.app_key = application_has_rules.app_key);
END $$;
CREATE FUNCTION kesto.procedure_has_rules(app_key text, procedure_key text) RETURNS boolean
    LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    RETURN EXISTS (SELECT 1 FROM kesto.rules AS r
                   WHERE r.app_key = procedure_has_rules.app_key
                     AND r.procedure_key = procedure_has_rules.procedure_key);
END $$;
REVOKE ALL ON FUNCTION kesto.application_has_rules(text), kesto.procedure_has_rules(text, text)
    FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kesto.application_has_rules(text),
    kesto.procedure_has_rules(text, text) TO kesto_clerk, kesto_admin;
)sql";

// The steps after version 2, in order: kSteps[i] brings version i + 2 to i + 3.
constexpr const char* kSteps[] = {kVersion3, kVersion4, kVersion5, kVersion6,
                                  kVersion7, kVersion8, kVersion9, kVersion10,
                                  kVersion11};
static_assert(sizeof(kSteps) / sizeof(kSteps[0]) == kPgSchemaVersion - 2);

constexpr const char* kWriteInfo =
    "INSERT INTO kesto.store_info (application_id, version) VALUES ($1, $2)";
constexpr const char* kReadInfo = "SELECT application_id, version FROM kesto.store_info";
// Held by whoever makes a store on the server, until its transaction ends.
constexpr const char* kCreationLock = "SELECT pg_advisory_xact_lock(1262834516)";
constexpr const char* kHasSchema =
    "SELECT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = 'kesto')";

constexpr const char* kReadInfoForUpdate =
    "SELECT application_id, version FROM kesto.store_info FOR UPDATE";
// Who owns the store's schema, and whether this connection may act as it.
constexpr const char* kOwner =
    "SELECT pg_get_userbyid(n.nspowner), n.nspowner = r.oid, r.rolsuper "
    "FROM pg_namespace AS n, pg_roles AS r WHERE n.nspname = 'kesto' AND r.rolname = current_user";
constexpr const char* kActAsOwner = "SELECT set_config('role', $1, true)";
constexpr const char* kWriteVersion = "UPDATE kesto.store_info SET version = $1";

// The store's version; an error for a schema of another program or a newer one.
Result<std::int64_t> checked_version(Connection& db, const PgResult& info) {
    if (info.rows() != 1 || info.integer(0, 0) != kApplicationId)
        return Error{ErrorKind::NotAStore,
                     tr("the schema kesto of %1 belongs to another program, not a rights store; "
                        "it was left as it is",
                        {db.location()})};
    auto version = info.integer(0, 1);
    if (version > kPgSchemaVersion)
        return Error{
            ErrorKind::TooNew,
            tr("%1 has schema version %2, newer than this program knows (%3); use a "
               "newer program",
               {db.location(), std::to_string(version), std::to_string(kPgSchemaVersion)})};
    if (version < 2)
        return Error{ErrorKind::NotAStore,
                     tr("%1 has schema version %2, which this program cannot bring up to date",
                        {db.location(), std::to_string(version)})};
    return version;
}

// Runs the steps from version FROM to the current one (the roles exist).
Status run_steps(Connection& db, std::int64_t from) {
    if (auto s = db.exec(kTakeFunctionRoles); !s)
        return s;
    for (auto v = from; v < kPgSchemaVersion; ++v)
        if (auto s = db.exec(kSteps[v - 2]); !s)
            return s;
    if (auto s = db.exec(kLeaveFunctionRoles); !s)
        return s;
    auto written = db.prepare(kWriteVersion)
                       .bind(1, std::int64_t{kPgSchemaVersion})
                       .run("writing its version");
    if (!written)
        return written.error();
    return {};
}

// Brings an older store up to date, in one transaction under the creation
// lock, when this connection is its owner's (or a superuser's, which then
// acts as the owner so that everything stays the owner's). Anyone else is
// told who may.
Status upgrade(Connection& db, std::int64_t version) {
    return db.transaction([&]() -> Status {
        if (auto s = db.exec(kCreationLock); !s)
            return s;
        auto owner = db.prepare(kOwner).rows("looking for its owner", "tbb");
        if (!owner)
            return owner.error();
        if (owner->rows() != 1 || (!owner->boolean(0, 1) && !owner->boolean(0, 2)))
            return Error{
                ErrorKind::NotAStore,
                tr("%1 has schema version %2 and this program needs %3: its owner %4 brings it "
                   "up to date by running kesto-admin init once",
                   {db.location(), std::to_string(version), std::to_string(kPgSchemaVersion),
                    owner->rows() == 1 ? owner->text(0, 0) : std::string("?")})};
        if (!owner->boolean(0, 1))
            KESTO_TRY(
                db.prepare(kActAsOwner).bind(1, owner->text(0, 0)).run("acting as its owner"));
        auto info = db.prepare(kReadInfoForUpdate).rows("reading its version", "ii");
        if (!info)
            return info.error();
        auto now = checked_version(db, *info);
        if (!now)
            return now.error();
        if (*now == kPgSchemaVersion)
            return Status{}; // another program brought it up to date meanwhile
        if (auto s = db.exec(kRoles); !s)
            return s;
        return run_steps(db, *now);
    });
}

} // namespace

Status prepare_pg_schema(Connection& db, bool may_create) {
    auto info = db.prepare(kReadInfo).rows("reading its version", "ii");
    if (info) {
        auto version = checked_version(db, *info);
        if (!version)
            return version.error();
        return *version == kPgSchemaVersion ? Status{} : upgrade(db, *version);
    }
    if (info.error().kind != ErrorKind::NotAStore || !may_create)
        return info.error();
    // Another program may be making the same store: one transaction, and the
    // schema made only when it is still missing inside it.
    return db.transaction([&]() -> Status {
        if (auto s = db.exec(kCreationLock); !s)
            return s;
        auto present = db.prepare(kHasSchema).row("looking for its schema", "b");
        if (!present)
            return present.error();
        if (present->boolean(0, 0))
            return Error{ErrorKind::NotAStore,
                         tr("%1 already has a schema kesto that holds no rights store; it was "
                            "left as it is",
                            {db.location()})};
        if (auto s = db.exec(kRoles); !s)
            return s; // before the schema, whose privileges name them
        if (auto s = db.exec(kSchema); !s)
            return s;
        auto written = db.prepare(kWriteInfo)
                           .bind(1, std::int64_t{kApplicationId})
                           .bind(2, std::int64_t{2})
                           .run("writing its version");
        if (!written)
            return written.error();
        return run_steps(db, 2);
    });
}

} // namespace rights::detail

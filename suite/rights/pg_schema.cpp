// The rights store's schema on a PostgreSQL server: its tables in the schema
// "kesto", the clerks' and administrators' group roles, their privileges and
// the row-level security that holds a clerk to what applies to it.

#include "suite/rights/pg_store.h"
#include "suite/rights/schema.h"
#include "suite/rights/wording.h"

namespace rights::detail {
namespace {

// The schema version the server's store has: that of the file's schema
// whose tables it mirrors. A later change is a new step, as in schema.cpp.
constexpr int kPgSchemaVersion = 2;

// The group roles belong to the whole server; a second store on it shares them.
constexpr const char* kRoles = R"sql(
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kesto_clerk') THEN
        CREATE ROLE kesto_clerk NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kesto_admin') THEN
        CREATE ROLE kesto_admin NOLOGIN;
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

constexpr const char* kWriteInfo =
    "INSERT INTO kesto.store_info (application_id, version) VALUES ($1, $2)";
constexpr const char* kReadInfo = "SELECT application_id, version FROM kesto.store_info";
// Held by whoever makes a store on the server, until its transaction ends.
constexpr const char* kCreationLock = "SELECT pg_advisory_xact_lock(1262834516)";
constexpr const char* kHasSchema =
    "SELECT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = 'kesto')";

Status check_info(Connection& db, const PgResult& info) {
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
    if (version < kPgSchemaVersion)
        return Error{ErrorKind::NotAStore,
                     tr("%1 has schema version %2, which this program cannot bring up to date",
                        {db.location(), std::to_string(version)})};
    return {};
}

} // namespace

Status prepare_pg_schema(Connection& db, bool may_create) {
    auto info = db.prepare(kReadInfo).run("reading its version");
    if (info)
        return check_info(db, *info);
    if (info.error().kind != ErrorKind::NotAStore || !may_create)
        return info.error();
    // Another program may be making the same store: one transaction, and the
    // schema made only when it is still missing inside it.
    return db.transaction([&]() -> Status {
        if (auto s = db.exec(kCreationLock); !s)
            return s;
        auto present = db.prepare(kHasSchema).run("looking for its schema");
        if (!present)
            return present.error();
        if (present->boolean(0, 0))
            return Error{ErrorKind::NotAStore,
                         tr("%1 already has a schema kesto that holds no rights store; it was "
                            "left as it is",
                            {db.location()})};
        if (auto s = db.exec(kRoles); !s)
            return s;
        if (auto s = db.exec(kSchema); !s)
            return s;
        auto written = db.prepare(kWriteInfo)
                           .bind(1, std::int64_t{kApplicationId})
                           .bind(2, std::int64_t{kPgSchemaVersion})
                           .run("writing its version");
        if (!written)
            return written.error();
        return {};
    });
}

} // namespace rights::detail

// OdbcSession: the database session of a real update, over unixODBC's C API,
// written for SQL Server (FreeTDS's driver or Microsoft's). It works with any
// ODBC driver as far as the statements it is given allow.
//
// Connection: an ODBC connection string or a data source name. A connection
// string that does not read one way by ODBC's rules (ConnectionText) is
// refused before it reaches the driver. A password is handed over
// separately, added as PWD=... only for the driver and never kept, shown,
// logged or traced; connection texts that are shown go through
// redactConnectionText, and a driver's message is masked where it quotes the
// password's attribute. The login timeout is always set (default 15 s), and
// the session keeps a deadline of its own a second after it, whatever the
// driver does. FreeTDS is recognised by its library (a driver name is looked
// up in odbcinst.ini); without a TDS_Version of its own the session asks it
// for 7.4: with version detection FreeTDS 1.3 waits for a silent server for
// ever, whatever the timeout. The process's character locale is set to UTF-8
// (LC_CTYPE only) before connecting: unixODBC converts wide text for ANSI
// drivers with it and cuts it short under "C".
//
// Statements go as UTF-16 (SQLExecDirectW), in autocommit mode: builds are not
// wrapped in a transaction, the embedded scripts manage their own; before a
// build is recorded, and after, the schema helper has the session check that
// none was left open (OpenTransactionCheck), as WriteVersion does after its row. A query timeout (0: none) bounds every
// statement; the driver then cancels it. Every
// result and message of a batch is drained (SQLMoreResults up to the end); an
// error anywhere in the batch fails the call once the batch is drained.
// Informational messages (PRINT, RAISERROR up to severity 10) go to the
// message sink and are recorded as events "Message" of the call.
//
// Errors (ComError, source "DBUSession"):
//   -2147217900  a statement failed; description: each server message as
//                "<message> (SQLSTATE <state>, Fehler <native>)", CR LF between them
//   -2147467259  no connection, or the connection could not be set up
//   5            a name that is no identifier, an option or length out of range
//   13           SQLDate of something else than a date
//   50500        AddForeignKey, DropForeignKey, AlterColumnLength: a table or column does not exist
//   50503        AddForeignKey: a single-column key child.column -> parent.key exists already
//   50504        DropForeignKey: no such key
//   50016        AddForeignKey: the parent column is neither primary nor unique key
//
// Values (GetValue, GetRows): integers as Long (Double beyond 32 bits), bit as
// Boolean, decimal, numeric, money and float as Double, date and time types as
// Date (to the second), NULL as Null, everything else (texts,
// uniqueidentifier, binary as hex digits) as String.
//
// Operations (T-SQL in SqlServerText):
//   GetMaxId           SELECT MAX([id]) FROM [table]; NULL gives 0
//   UpdateStatistics   UPDATE STATISTICS [table]
//   AlterColumnLength  reads the column's type, then ALTER COLUMN with the new
//                      length, same type family, collation and nullability;
//                      nothing when the length is already the one asked for
//   DropForeignKey     drops every single-column key child.column -> parent.key
//   AddForeignKey      one key FK_<child>_<parent>_<column>, option bits 1 ON
//                      DELETE CASCADE, 2 ON UPDATE CASCADE, 4 existing rows
//                      checked (else WITH NOCHECK); 6: checked, updates cascade
//   WriteVersion       one row (text, kind, time) in dbo.DBUpdateVersionLog,
//                      created when missing; then the open-transaction check
//   SQLDate            CONVERT(DATETIME, 'yyyy-mm-dd hh:mm:ss', 120), the flag unused
//   ConnectionInfo     the connection text without any secret
//   DataPath           as configured
// Calls are recorded (object "DBUSession") into the call log given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/DBUSession.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/OpenTransactionCheck.h"

namespace suite {

class OdbcSession : public host::DBUSession, public OpenTransactionCheck {
 public:
  static constexpr const char* kErrorSource = "DBUSession";
  static constexpr std::int32_t kStatementFailed = -2147217900;
  static constexpr std::int32_t kConnectionFailed = -2147467259;

  struct Options {
    std::string connection;  // an ODBC connection string, or
    std::string dsn;         // a data source name (exactly one of the two)
    std::string password;    // empty: none is added
    int loginTimeoutSeconds = 15;
    int queryTimeoutSeconds = 0;  // 0: a statement may run as long as it takes
    std::string dataPath;
    // Sent as APP= so that the server shows who is connected, unless the
    // connection string or the data source names an application itself.
    std::string applicationName;
  };

  // What the driver reports of the server it reached (SQL_DBMS_NAME and
  // SQL_DBMS_VER, from the login): "Microsoft SQL Server", "16.00.1000".
  struct ServerProduct {
    std::string name;
    std::string version;
    std::string driver;  // SQL_DRIVER_NAME
    std::string driverVersion;
  };
  // What the server says it is and which database the connection is in.
  struct Reached {
    std::string server;
    std::string database;
  };

  using MessageSink = std::function<void(const std::string&)>;

  // Connects; raises -2147467259 when that fails (the description names the
  // masked connection text and the driver's messages), 5 for bad options.
  explicit OdbcSession(const Options& options, std::shared_ptr<CallLog> log = nullptr);
  ~OdbcSession() override;
  OdbcSession(const OdbcSession&) = delete;
  OdbcSession& operator=(const OdbcSession&) = delete;

  std::string typeName() const override { return "OdbcSession"; }

  void setMessageSink(MessageSink sink) { sink_ = std::move(sink); }
  // Asks the driver; no statement is sent. Empty texts where it does not say.
  ServerProduct serverProduct() const;
  // Sends the reached query (not recorded as a call); empty texts where the
  // answer is NULL. Raises as a failed statement does.
  Reached reached();
  // Sends a batch of the program's own bookkeeping (its run history), not
  // recorded as a call: it is no statement of the update. Raises as Execute does.
  void executeOwn(const std::string& sql);
  // Execute calls that succeeded.
  std::size_t executedStatements() const noexcept { return executed_; }
  // True once a batch ended with the connection gone: whether the server ran
  // that batch is then unknown.
  bool connectionLost() const noexcept { return lost_; }

  // --- host::DBUSession ------------------------------------------------------
  std::string ConnectionInfo() override;
  void Execute(const std::string& sql) override;
  void AddForeignKey(const std::string& parentTable, const std::string& childTable,
                     const std::string& parentKeyColumn, const std::string& childColumn,
                     std::int32_t option) override;
  void DropForeignKey(const std::string& parentTable, const std::string& childTable,
                      const std::string& parentKeyColumn,
                      const std::string& childColumn) override;
  bool Exists(const std::string& query) override;
  automation::Variant GetValue(const std::string& query) override;
  void UpdateStatistics(const std::string& table) override;
  void WriteVersion(const std::string& versionText, const std::string& kind) override;
  automation::Variant GetRows(const std::string& query) override;
  std::string SQLDate(const automation::Variant& date, std::int16_t flag) override;
  std::int32_t GetMaxId(const std::string& table, const std::string& idColumn) override;
  std::string DataPath() override;
  void AlterColumnLength(const std::string& table, const std::string& column,
                         std::int32_t length) override;

  // Asks @@TRANCOUNT; a transaction left open is rolled back and raises
  // -2147217900 naming the culprit and what is lost.
  void ensureNoOpenTransaction(const std::string& culprit, const std::string& lost) override;

  // The connection string handed to the driver, without the password: the
  // FreeTDS protocol version added where it is missing (see above), and the
  // application name. Raises 5 for a connection text that cannot be read, or a
  // data source name that is none.
  static std::string driverConnectionText(const Options& options);

  // True when a connection string gives a password itself (PWD or Password),
  // in ODBC's reading or in one a driver might make (see ConnectionText), or
  // cannot be read at all.
  static bool carriesPassword(std::string_view connection);

  // The library the driver manager's odbcinst.ini registers under a driver's
  // name; empty when the name is not registered.
  static std::string registeredDriverLibrary(const std::string& name);
  // The keys and values of a data source as the driver manager reads them
  // (odbc.ini, the user's and the system's); empty for an unknown one.
  static std::vector<std::pair<std::string, std::string>> dataSourceAttributes(const std::string& dsn);
  // True when the login needs no password from us: integrated login
  // (Trusted_Connection=yes, Integrated Security=SSPI, or Authentication=
  // ActiveDirectoryIntegrated or ActiveDirectoryMsi) in the connection
  // string or in the values of the data source it names (DSN).
  static bool integratedLogin(const Options& options);

  struct Handles;  // the ODBC handles, opaque

 private:
  struct ConnectAttempt;
  enum class Want { Nothing, FirstRow, AllRows };
  struct Rows;

  void connect(const Options& options);
  Rows run(const std::string& sql, Want want);
  void message(const std::string& text);
  automation::Variant firstResult(const std::string& sql, Want want);
  // The names of the single-column keys from child to parent; raises 50500
  // when a table or column named does not exist.
  Rows foreignKeysBetween(const std::string& parentTable, const std::string& childTable,
                          const std::string& parentKeyColumn, const std::string& childColumn);

  CallRecorder recorder_;
  std::unique_ptr<Handles> handles_;
  std::string connectionInfo_;
  std::string dataPath_;
  MessageSink sink_;
  std::size_t executed_ = 0;
  int queryTimeout_ = 0;
  bool lost_ = false;
};

}  // namespace suite

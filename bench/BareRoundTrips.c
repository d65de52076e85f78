/* bare_round_trips: the least a client can do per batch through unixODBC and
 * FreeTDS: one connection, one statement handle, N times SELECT 1 sent as
 * wide text, every row fetched, every result drained. wire_bench sets its
 * processor time beside `dbupdate run`'s for as many batches.
 *
 *   bare_round_trips CONNECTION-STRING N     (the password in BARE_PASSWORD)
 */
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0}, text[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  fprintf(stderr, "bare_round_trips: %s: %s (%s)\n", what, (const char*)text, (const char*)state);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bare_round_trips CONNECTION-STRING N (password in BARE_PASSWORD)\n");
    return 2;
  }
  const long n = strtol(argv[2], NULL, 10);
  const char* password = getenv("BARE_PASSWORD");
  char connection[2048];
  snprintf(connection, sizeof connection, "%s;PWD=%s", argv[1], password ? password : "");

  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)connection, SQL_NTS, NULL, 0, NULL,
                                      SQL_DRIVER_NOPROMPT)))
    return fail("connect", SQL_HANDLE_DBC, dbc);
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);

  static const SQLWCHAR select1[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', '1', 0};
  long long sum = 0;
  for (long i = 0; i < n; ++i) {
    if (!SQL_SUCCEEDED(SQLExecDirectW(stmt, (SQLWCHAR*)select1, SQL_NTS)))
      return fail("SELECT 1", SQL_HANDLE_STMT, stmt);
    do {
      SQLSMALLINT columns = 0;
      SQLNumResultCols(stmt, &columns);
      if (columns <= 0) continue;
      while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        SQLBIGINT value = 0;
        SQLLEN indicator = 0;
        SQLGetData(stmt, 1, SQL_C_SBIGINT, &value, sizeof value, &indicator);
        sum += value;
      }
    } while (SQL_SUCCEEDED(SQLMoreResults(stmt)));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  if (sum != n) {
    fprintf(stderr, "bare_round_trips: %lld rows of 1 for %ld batches\n", sum, n);
    return 1;
  }
  return 0;
}

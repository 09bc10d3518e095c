// The Oracle status codes the program gives, each once, with its kind.
//
// Every backend maps its database's errors to these; the runtime produces
// some itself; the callers above name them from here. The kind says what a
// failure means for the run:
// - Record: the statement alone failed (no row, several rows, NULL, a value
//   the database rejects: a constraint, a date, a missing table or column);
//   the run reports it and goes on.
// - Session: nothing more the session does can be relied on (the connection
//   or server went away; storage full, unreadable, unwritable, read-only or
//   corrupt; a lock not granted within the wait limit; the transaction gone
//   as a whole; the run asked the statement to end).
// - InDoubt: a commit reached some of the session's files and not the
//   others; the session is as lost as after a Session failure.
#pragma once

#include <cstdint>

namespace dralun {

enum class OracleCodeKind { Record, Session, InDoubt };

// clang-format off
#define DRALUN_ORACLE_CODES(CODE)                                                               \
  CODE(kOraNoDataFound,              1403,   Record)   /* no data found */                       \
  CODE(kOraUniqueConstraint,         -1,     Record)   /* unique constraint violated */          \
  CODE(kOraSessionKilled,            -28,    Session)  /* your session has been killed */        \
  CODE(kOraResourceBusy,             -54,    Session)  /* resource busy, NOWAIT or timeout */    \
  CODE(kOraDeadlock,                 -60,    Record)   /* deadlock detected */                   \
  CODE(kOraFeatureNotEnabled,        -439,   Record)   /* feature not enabled */                 \
  CODE(kOraInternalError,            -600,   Record)   /* internal error */                      \
  CODE(kOraInvalidStatement,         -900,   Record)   /* invalid SQL statement */               \
  CODE(kOraInvalidIdentifier,        -904,   Record)   /* invalid identifier */                  \
  CODE(kOraInvalidArgumentCount,     -909,   Record)   /* invalid number of arguments */         \
  CODE(kOraInvalidCharacter,         -911,   Record)   /* invalid character */                   \
  CODE(kOraColumnAmbiguous,          -918,   Record)   /* column ambiguously defined */          \
  CODE(kOraInconsistentDatatypes,    -932,   Record)   /* inconsistent datatypes */              \
  CODE(kOraTableNotFound,            -942,   Record)   /* table or view does not exist */        \
  CODE(kOraIdentifierTooLong,        -972,   Record)   /* identifier is too long */              \
  CODE(kOraNullPassword,             -1005,  Record)   /* null password given; logon denied */   \
  CODE(kOraBindVariableMissing,      -1006,  Record)   /* bind variable does not exist */        \
  CODE(kOraVariableNotInSelectList,  -1007,  Record)   /* variable not in select list */         \
  CODE(kOraNotAllVariablesBound,     -1008,  Record)   /* not all variables bound */             \
  CODE(kOraNotLoggedOn,              -1012,  Session)  /* not logged on */                       \
  CODE(kOraCancelled,                -1013,  Session)  /* user requested cancel */               \
  CODE(kOraLogonDenied,              -1017,  Record)   /* invalid username/password */           \
  CODE(kOraInsufficientPrivileges,   -1031,  Record)   /* insufficient privileges */             \
  CODE(kOraShutdownInProgress,       -1033,  Session)  /* initialization or shutdown */          \
  CODE(kOraNotAvailable,             -1034,  Session)  /* ORACLE not available */                \
  CODE(kOraNoCreateSession,          -1045,  Record)   /* lacks CREATE SESSION privilege */      \
  CODE(kOraImmediateShutdown,        -1089,  Session)  /* immediate shutdown in progress */      \
  CODE(kOraInstanceTerminated,       -1092,  Session)  /* instance terminated */                 \
  CODE(kOraWriteError,               -1114,  Session)  /* IO error writing block to file */      \
  CODE(kOraReadError,                -1115,  Session)  /* IO error reading block from file */    \
  CODE(kOraDataFileLocked,           -1157,  Session)  /* cannot identify/lock data file */      \
  CODE(kOraCannotInsertNull,         -1400,  Record)   /* cannot insert NULL */                  \
  CODE(kOraNullWithoutIndicator,     -1405,  Record)   /* fetched column value is NULL */        \
  CODE(kOraTooManyRows,              -1422,  Record)   /* exact fetch returns too many rows */   \
  CODE(kOraUserNotFound,             -1435,  Record)   /* user does not exist */                 \
  CODE(kOraValueTooPrecise,          -1438,  Record)   /* value larger than precision */         \
  CODE(kOraDivisorZero,              -1476,  Record)   /* divisor is equal to zero */            \
  CODE(kOraConcatenationTooLong,     -1489,  Record)   /* string concatenation too long */       \
  CODE(kOraBlockCorrupted,           -1578,  Session)  /* data block corrupted */                \
  CODE(kOraCannotExtendTable,        -1653,  Session)  /* unable to extend table */              \
  CODE(kOraCannotExtendIndex,        -1654,  Session)  /* unable to extend index */              \
  CODE(kOraCannotExtendPartition,    -1688,  Session)  /* unable to extend table partition */    \
  CODE(kOraCannotExtendLob,          -1691,  Session)  /* unable to extend lob segment */        \
  CODE(kOraInvalidNumber,            -1722,  Record)   /* invalid number */                      \
  CODE(kOraDateFormatNotRecognized,  -1821,  Record)   /* date format not recognized */          \
  CODE(kOraDatePictureEnds,          -1830,  Record)   /* picture ends before the input */       \
  CODE(kOraDateInputTooShort,        -1840,  Record)   /* input not long enough for format */    \
  CODE(kOraYearOutOfRange,           -1841,  Record)   /* year between -4713 and +9999, not 0 */ \
  CODE(kOraInvalidMonth,             -1843,  Record)   /* not a valid month */                   \
  CODE(kOraInvalidDay,               -1847,  Record)   /* day of month out of range */           \
  CODE(kOraInvalidHour,              -1850,  Record)   /* hour must be between 0 and 23 */       \
  CODE(kOraInvalidMinute,            -1851,  Record)   /* minutes must be between 0 and 59 */    \
  CODE(kOraInvalidSecond,            -1852,  Record)   /* seconds must be between 0 and 59 */    \
  CODE(kOraNotNumeric,               -1858,  Record)   /* non-numeric where numeric expected */  \
  CODE(kOraLiteralMismatch,          -1861,  Record)   /* literal does not match format */       \
  CODE(kOraTransactionInDoubt,       -2054,  InDoubt)  /* transaction in-doubt */                \
  CODE(kOraTransactionRolledBack,    -2091,  Session)  /* transaction rolled back */             \
  CODE(kOraCheckConstraint,          -2290,  Record)   /* check constraint violated */           \
  CODE(kOraParentKeyNotFound,        -2291,  Record)   /* parent key not found */                \
  CODE(kOraIdleTimeExceeded,         -2396,  Session)  /* exceeded maximum idle time */          \
  CODE(kOraEndOfChannel,             -3113,  Session)  /* end-of-file on communication channel */\
  CODE(kOraNotConnected,             -3114,  Session)  /* not connected */                       \
  CODE(kOraConnectionLost,           -3135,  Session)  /* connection lost contact */             \
  CODE(kOraOutOfProcessMemory,       -4030,  Session)  /* out of process memory */               \
  CODE(kOraOutOfSharedMemory,        -4031,  Session)  /* unable to allocate shared memory */    \
  CODE(kOraCannotSerialize,          -8177,  Record)   /* cannot serialize access */             \
  CODE(kOraUnknownService,           -12154, Record)   /* could not resolve the identifier */    \
  CODE(kOraConnectTimeout,           -12170, Session)  /* connect timeout occurred */            \
  CODE(kOraServiceNotKnown,          -12514, Record)   /* listener does not know the service */  \
  CODE(kOraNoHandler,                -12516, Session)  /* no handler available */                \
  CODE(kOraConnectionClosed,         -12537, Session)  /* TNS: connection closed */              \
  CODE(kOraNoListener,               -12541, Record)   /* TNS: no listener */                    \
  CODE(kOraLostContact,              -12547, Session)  /* TNS: lost contact */                   \
  CODE(kOraCharacterSetMismatch,     -12704, Record)   /* character set mismatch */              \
  CODE(kOraValueTooLarge,            -12899, Record)   /* value too large for column */          \
  CODE(kOraReadOnly,                 -16000, Session)  /* database open for read-only access */  \
  CODE(kOraRaisedByTrigger,          -20000, Record)   /* raised by a trigger */                 \
  CODE(kOraLockWaitExpired,          -30006, Session)  /* resource busy; WAIT timeout expired */ \
  CODE(kOraInvalidSqlName,           -44003, Record)   /* invalid SQL name */
// clang-format on

#define DRALUN_DECLARE_ORACLE_CODE(name, number, kind) constexpr std::int32_t name = number;
DRALUN_ORACLE_CODES(DRALUN_DECLARE_ORACLE_CODE)
#undef DRALUN_DECLARE_ORACLE_CODE

// A code the catalogue does not list (an ORA number a driver passed on) is
// record-level.
OracleCodeKind oracleCodeKind(std::int32_t code);

// Whether the run must stop without another commit after `code`.
bool isSessionFailure(std::int32_t code);

}  // namespace dralun

-- A client schema (file <SCHEMA>.db): cost centres and bookings.

-- Write-ahead logging, kept by the file: a read takes no file lock of its
-- own and a commit syncs one file, so a run with many lookups and commits is
-- several times faster than with a rollback journal. Commits stay durable
-- (synchronous FULL). The pragma answers with the new mode, which the sqlite3
-- shell would print; its answer goes nowhere. (Lines starting with a dot are
-- the shell's own commands; a program that runs this script leaves them out.)
.output /dev/null
PRAGMA journal_mode = WAL;
.output

-- Cost centre of each workplace.
CREATE TABLE O1003KSTSTELLE (
  KstApz  VARCHAR(7)  NOT NULL,            -- workplace number
  KstNum  VARCHAR(30),                     -- cost centre
  KstSta  INTEGER     NOT NULL DEFAULT 0,  -- status; 4 and above: deleted
  PRIMARY KEY (KstApz, KstSta)
);

-- Bookings. One booking per person and minute: the importer stores times
-- with zero seconds.
CREATE TABLE VRS321BCH (
  BchPnr  VARCHAR(8)  NOT NULL,            -- personnel number
  BchVon  TEXT        NOT NULL CHECK (BchVon = datetime(BchVon)),  -- booking date
  BchUhr  TEXT        NOT NULL CHECK (BchUhr = datetime(BchUhr)),  -- booking time
  BchFkt  INTEGER     NOT NULL,            -- function code
  BchFcd  VARCHAR(31),                     -- function identifier
  BchKst  VARCHAR(30),                     -- cost centre
  UNIQUE (BchPnr, BchVon, BchUhr)
);

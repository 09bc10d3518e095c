-- A client schema, for PostgreSQL: cost centres and bookings.
-- The script names no schema: the installer runs it after
--   CREATE SCHEMA werk_nord; SET search_path TO werk_nord;
-- (Oracle's schema WERK_NORD is the PostgreSQL schema werk_nord.)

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
  BchPnr  VARCHAR(8)   NOT NULL,            -- personnel number
  BchVon  TIMESTAMP(0) NOT NULL,            -- booking date
  BchUhr  TIMESTAMP(0) NOT NULL,            -- booking time
  BchFkt  INTEGER      NOT NULL,            -- function code
  BchFcd  VARCHAR(31),                      -- function identifier
  BchKst  VARCHAR(30),                      -- cost centre
  UNIQUE (BchPnr, BchVon, BchUhr)
);

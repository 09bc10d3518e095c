-- Demo cost centres of client WERK_SUED, by workplace.
INSERT INTO O1003KSTSTELLE (KstApz, KstNum, KstSta) VALUES
  ('21', 'KST-7100 Fertigung', 0),
  ('22', 'KST-7200 Pruefung', 0);

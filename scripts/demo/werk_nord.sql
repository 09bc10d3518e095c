-- Demo cost centres of client WERK_NORD, by workplace.
INSERT INTO O1003KSTSTELLE (KstApz, KstNum, KstSta) VALUES
  ('11', 'KST-4100 Montage', 0),
  ('12', 'KST-4200 Lackierung', 0),
  ('13', 'KST-4300 Versand', 0);

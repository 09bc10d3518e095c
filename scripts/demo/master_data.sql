-- Demo master data of the system schema: two clients and their people.
-- Licence 00001 has the clients 001 (WERK_NORD) and 002 (WERK_SUED).
INSERT INTO Vrs112Mnd (MndLiz, MndNum, MndKon, MndSta, MndSch) VALUES
  ('00001', '001', 0, 0, 'WERK_NORD'),
  ('00001', '002', 0, 0, 'WERK_SUED');

-- Badge assignments. Badge 100009 was handed back at the end of May.
INSERT INTO Vrs301Asw (AswNum, AswGVo, AswGbi, AswSta, AswPnr, AswLiz, AswMnd) VALUES
  ('100001', '2024-01-01 00:00:00', NULL,                  0, '1001', '00001', '001'),
  ('100002', '2024-01-01 00:00:00', NULL,                  0, '1002', '00001', '001'),
  ('100003', '2024-03-01 00:00:00', NULL,                  0, '1003', '00001', '001'),
  ('100009', '2023-01-01 00:00:00', '2024-05-31 00:00:00', 0, '1009', '00001', '001'),
  ('200001', '2024-01-01 00:00:00', NULL,                  0, '2001', '00001', '002'),
  ('200002', '2024-01-01 00:00:00', NULL,                  0, '2002', '00001', '002');

SELECT 1
GO
-- note
UPDATE t SET a = 'x' /* one line */
GO 2
SELECT 2
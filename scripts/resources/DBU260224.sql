----------------------------------------------------------------------------------------------------
--- START [QEV-52902] E-Rechnung: eigene DocumentId für Storno-Dokumente
--- Team KOrg, 07.04.2026, 26.02 Update 24
----------------------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'Rechnung_X' AND COLUMN_NAME = 'RechnungDocumentGuidStorno')
BEGIN
    ALTER TABLE dbo.Rechnung_X ADD RechnungDocumentGuidStorno [uniqueidentifier] NULL

    EXEC sys.sp_addextendedproperty @name=N'MS_Description', @value=N'DocumentId des Storno-Dokuments zur Identifizierung in VRP', @level0type=N'SCHEMA', @level0name=N'dbo', @level1type=N'TABLE', @level1name=N'Rechnung_X', @level2type=N'COLUMN', @level2name=N'RechnungDocumentGuidStorno'
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52902] E-Rechnung: eigene DocumentId für Storno-Dokumente
--- Team KOrg, 07.04.2026, 26.02 Update 24
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START [QEV-52415] Bankverbindung: Kontoumsätze an Valmero Rapido senden
--- Team Rewe, 29.01.2026, 26.02 Build 04
----------------------------------------------------------------------------------------------------
IF dbo.ColumnExists('STM_BKtoZusatz', 'dbSendToValmeroRapido') = 0
BEGIN
    ALTER TABLE dbo.STM_BKtoZusatz ADD dbSendToValmeroRapido smallint not NULL DEFAULT 0

    EXECUTE sp_addextendedproperty N'MS_Description', N'Kontoumsätze aus SRZ an Valmero Rapido senden.', N'SCHEMA', N'dbo', N'TABLE', N'STM_BKtoZusatz', N'COLUMN', N'dbSendToValmeroRapido'

    EXEC [dbo].[SYSp_MetaColumn_Persist] 'STM_BKtoZusatz', 'dbSendToValmeroRapido', N'Kontoumsätze aus SRZ an Valmero Rapido senden..', 0, 0
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52415] Bankverbindung: Kontoumsätze an Valmero Rapido senden
--- Team Rewe, 29.01.2026, 26.02 Build 04
----------------------------------------------------------------------------------------------------

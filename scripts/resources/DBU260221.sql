-- =================================================================================================
-- START [QEV-52733] Portal: fehlende Pflichtprofile (Postmaster / Administrator) nachtragen
-- Team KOrg, 02.03.2026, 26.02 Update 21
-- =================================================================================================
--> Organisationen mit Profil 13, aber ohne Profil 5, 10 oder 50
--> je Organisation eine eigene Transaktion; Fehler werden nur gezählt
DECLARE @CountOK INT = 0
DECLARE @CountFail INT = 0
DECLARE @PsId INT
DECLARE @IOrganization NVARCHAR(100)
DECLARE @PsKurzName NVARCHAR(255)
DECLARE @PsNr INT

DECLARE curPortalOrg CURSOR LOCAL FAST_FORWARD FOR
    SELECT po.Ps_Id, po.I_Organization, p.Ps_KurzName, p.Ps_Nr
    FROM dbo.Portal_Organization po
    INNER JOIN dbo.Person_v4 p ON p.Ps_Id = po.Ps_Id
    WHERE EXISTS (SELECT 1 FROM dbo.Person_Portal pp WHERE pp.Ps_Id = po.Ps_Id AND pp.dlNetworkMemberType = 13)
      AND NOT EXISTS (SELECT 1 FROM dbo.Person_Portal pp WHERE pp.Ps_Id = po.Ps_Id AND pp.dlNetworkMemberType IN (5, 10, 50))

OPEN curPortalOrg
FETCH NEXT FROM curPortalOrg INTO @PsId, @IOrganization, @PsKurzName, @PsNr

WHILE @@FETCH_STATUS = 0
BEGIN
    BEGIN TRY
        BEGIN TRANSACTION

        INSERT INTO dbo.Person_Portal (Ps_Id, Ps_GUID, I_Organization, dlNetworkMemberType, LoginFlags, dcLoginName)
        VALUES (@PsId, CONVERT(VARCHAR(40), NEWID()), @IOrganization, 10, 3, @PsKurzName)

        IF NOT EXISTS (SELECT 1 FROM dbo.Person_Portal WHERE Ps_Id = @PsId AND dlNetworkMemberType = 11)
        BEGIN
            INSERT INTO dbo.Person_Portal (Ps_Id, Ps_GUID, I_Organization, dlNetworkMemberType, LoginFlags, dcLoginName)
            VALUES (@PsId, CONVERT(VARCHAR(40), NEWID()), @IOrganization, 11, 3, 'Admin')
        END

        UPDATE dbo.Portal_Organization SET IsHidden = -1 WHERE Ps_Id = @PsId AND IsHidden <> -1

        COMMIT TRANSACTION
        SET @CountOK = @CountOK + 1
    END TRY
    BEGIN CATCH
        IF @@TRANCOUNT > 0
            ROLLBACK TRANSACTION
        SET @CountFail = @CountFail + 1
    END CATCH

    FETCH NEXT FROM curPortalOrg INTO @PsId, @IOrganization, @PsKurzName, @PsNr
END

CLOSE curPortalOrg
DEALLOCATE curPortalOrg
GO
-- =================================================================================================
-- ENDE [QEV-52733] Portal: fehlende Pflichtprofile (Postmaster / Administrator) nachtragen
-- Team KOrg, 02.03.2026, 26.02 Update 21
-- =================================================================================================

----------------------------------------------------------------------------------------------------
--- START [QEV-52748] Servicevereinbarung automatisch anlegen (Auftragsart / Angelegenheit)
--- Team KOrg, 04.03.2026, 26.02 Update 21
----------------------------------------------------------------------------------------------------
--> Auftragsart
IF dbo.ColumnExists('AuftragsArt_v4', 'bSVbAutoAnlegen') = 0
BEGIN
    ALTER TABLE dbo.AuftragsArt_v4 ADD bSVbAutoAnlegen BIT NOT NULL DEFAULT 1

    EXECUTE sp_addextendedproperty N'MS_Description', N'Flag: Servicevereinbarung automatisch anlegen (1=ja, 0=nein)', N'SCHEMA', N'dbo', N'TABLE', N'AuftragsArt_v4', N'COLUMN', N'bSVbAutoAnlegen'
END
GO

--> Angelegenheit
IF dbo.ColumnExists('Angelegenheit_v4', 'bSVbAutoAnlegen') = 0
BEGIN
    ALTER TABLE dbo.Angelegenheit_v4 ADD bSVbAutoAnlegen BIT NOT NULL DEFAULT 1

    EXECUTE sp_addextendedproperty N'MS_Description', N'Flag: Servicevereinbarung automatisch anlegen (1=ja, 0=nein)', N'SCHEMA', N'dbo', N'TABLE', N'Angelegenheit_v4', N'COLUMN', N'bSVbAutoAnlegen'
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52748] Servicevereinbarung automatisch anlegen (Auftragsart / Angelegenheit)
--- Team KOrg, 04.03.2026, 26.02 Update 21
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START [QEV-52760] Serveraufgabe Portalnachrichten löschen in der Oberfläche anzeigen
--- Team System, 05.03.2026, 26.02 Update 21
----------------------------------------------------------------------------------------------------
UPDATE dbo.tAutoAufgabenArt SET showinUI = 1 WHERE Bezeichnung = 'Portalnachrichten loeschen'
GO
----------------------------------------------------------------------------------------------------
--- END [QEV-52760] Serveraufgabe Portalnachrichten löschen in der Oberfläche anzeigen
--- Team System, 05.03.2026, 26.02 Update 21
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START [QEV-52781] Option Rewe: Auswertungsmonat Buchungssperre hochsetzen
--- Team Rewe, 09.03.2026, 26.02 Update 21
----------------------------------------------------------------------------------------------------
DECLARE @InfoSetupTyp NVARCHAR(255)
SELECT @InfoSetupTyp = Ein_String FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF TRY_CONVERT(INT, @InfoSetupTyp) = 1
BEGIN
    DECLARE @BaseKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.SettingResources'
    DECLARE @PageId UNIQUEIDENTIFIER
    DECLARE @CategoryId UNIQUEIDENTIFIER
    DECLARE @DefinitionId UNIQUEIDENTIFIER

    --> Seite Rewe
    SELECT @PageId = SYSt_SettingPage_Id FROM dbo.SYSt_SettingPage WHERE DisplayNameKey = 'Rewe'
    IF @PageId IS NULL
    BEGIN
        SET @PageId = NEWID()
        INSERT INTO dbo.SYSt_SettingPage (SYSt_SettingPage_Id, DisplayNameKey, DisplayNameBaseKey, SortId, SYSt_HelpTopic_Id)
        VALUES (@PageId, 'Rewe', @BaseKey, 220, NULL)
    END

    --> Kategorie Globale_Optionen
    SELECT @CategoryId = SYSt_SettingCategory_Id FROM dbo.SYSt_SettingCategory WHERE DisplayNameKey = 'Globale_Optionen' AND SYSt_SettingPage_Id = @PageId
    IF @CategoryId IS NULL
    BEGIN
        SET @CategoryId = NEWID()
        INSERT INTO dbo.SYSt_SettingCategory (SYSt_SettingCategory_Id, DisplayNameKey, DisplayNameBaseKey, SortId, SYSt_SettingPage_Id)
        VALUES (@CategoryId, 'Globale_Optionen', @BaseKey, 650, @PageId)
    END

    --> Definition und Standardwert
    IF @CategoryId IS NOT NULL
       AND NOT EXISTS (SELECT 1 FROM dbo.SYSt_SettingDefinition WHERE SYSt_SettingCategory_Id = @CategoryId AND DisplayNameKey = 'Global_AuswMonatBuchSperrHochsetzen')
    BEGIN
        SET @DefinitionId = NEWID()
        INSERT INTO dbo.SYSt_SettingDefinition (SYSt_SettingDefinition_Id, SYSt_SettingCategory_Id, DisplayNameKey, DisplayNameBaseKey, DescriptionKey, DescriptionBaseKey, ControlType, ValidScopes, SortId)
        VALUES (@DefinitionId, @CategoryId, 'Global_AuswMonatBuchSperrHochsetzen', @BaseKey, 'Global_AuswMonatBuchSperrHochsetzen_Description', @BaseKey, 'ComboBox', 0, 1020)

        INSERT INTO dbo.SYSt_Setting (SYSt_Setting_Id, SYSt_SettingDefinition_Id, IsDefault, SettingKey, SettingValue)
        VALUES (NEWID(), @DefinitionId, 1, 'QEV.Dossio.Options.Rewe.Global.AuswMonatBuchSperrHochsetzen', '0')
    END
    ELSE
    BEGIN
        SELECT @DefinitionId = SYSt_SettingDefinition_Id FROM dbo.SYSt_SettingDefinition WHERE SYSt_SettingCategory_Id = @CategoryId AND DisplayNameKey = 'Global_AuswMonatBuchSperrHochsetzen'
    END

    --> Auswahlwerte Ja / Nein
    IF @DefinitionId IS NOT NULL
       AND NOT EXISTS (SELECT 1 FROM dbo.SYSt_SettingDropDownValue WHERE SYSt_SettingDefinition_Id = @DefinitionId AND DisplayNameKey IN ('SettingDropDownValue_Ja', 'SettingDropDownValue_Nein'))
    BEGIN
        INSERT INTO dbo.SYSt_SettingDropDownValue (SYSt_SettingDropDownValue_Id, SYSt_SettingDefinition_Id, SettingValue, DisplayNameKey, DisplayNameBaseKey, SortId)
        VALUES (NEWID(), @DefinitionId, '-1', 'SettingDropDownValue_Ja', @BaseKey, 1)

        INSERT INTO dbo.SYSt_SettingDropDownValue (SYSt_SettingDropDownValue_Id, SYSt_SettingDefinition_Id, SettingValue, DisplayNameKey, DisplayNameBaseKey, SortId)
        VALUES (NEWID(), @DefinitionId, '0', 'SettingDropDownValue_Nein', @BaseKey, 2)
    END
END
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52781] Option Rewe: Auswertungsmonat Buchungssperre hochsetzen
--- Team Rewe, 09.03.2026, 26.02 Update 21
----------------------------------------------------------------------------------------------------

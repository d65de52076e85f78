----------------------------------------------------------------------------------------------------
--- START [QEV-52318] Portalnachrichten: Länge MsgDescription begrenzen (Erinnerungsfenster)
--- Team KOrg, 19.01.2026, 26.02 Build 03
----------------------------------------------------------------------------------------------------
IF COL_LENGTH('dbo.PortalMessages', 'MsgDescription') IS NOT NULL
   AND EXISTS (SELECT 1 FROM INFORMATION_SCHEMA.COLUMNS
               WHERE TABLE_SCHEMA = 'dbo'
                 AND TABLE_NAME = 'PortalMessages'
                 AND COLUMN_NAME = 'MsgDescription'
                 AND CHARACTER_MAXIMUM_LENGTH < 1000)
BEGIN
    ALTER TABLE dbo.PortalMessages ALTER COLUMN MsgDescription NVARCHAR(1000) NULL
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52318] Portalnachrichten: Länge MsgDescription begrenzen (Erinnerungsfenster)
--- Team KOrg, 19.01.2026, 26.02 Build 03
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START [QEV-52294] Rechte OP Ausgleichlauf im Berechtigungssystem Rewe
--- Team Rewe, 21.01.2026, 26.02 Build 03
----------------------------------------------------------------------------------------------------
--> Recht: Ausgleichlauf (übergeordnet)
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'OP Ausgleichlauf nach'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_Ausgleichlauf'
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'securable_Firmenfunktionen'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_Gruppierung'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @ResourceId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, 1, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: OP Salden (OP-Nr)
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'OP Salden (OP-Nr)'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: Null Salden
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'Null Salden'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: gleichen Beträgen
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'gleichen Beträgen'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: Salden (Beleg 1)
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'Salden (Beleg 1)'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: Fahrgestellnummer
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'Fahrgestellnummer'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: zurücksetzen
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'zurücksetzen'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: markierte
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'markierte'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

-- =================================================================================================
-- Dieselben Rechte für Datenbanken, in denen die Funktion "Offene Posten Ausgleichlauf nach" heißt
-- =================================================================================================
--> Recht: Ausgleichlauf (übergeordnet)
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'Offene Posten Ausgleichlauf nach'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_Ausgleichlauf'
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'securable_Firmenfunktionen'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_Gruppierung'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @ResourceId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, 1, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: OP Salden (OP-Nr)
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'OP Salden (OP-Nr)'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: Null Salden
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'Null Salden'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: gleichen Beträgen
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'gleichen Beträgen'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: Salden (Beleg 1)
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'Salden (Beleg 1)'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: Fahrgestellnummer
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'Fahrgestellnummer'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: zurücksetzen
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'zurücksetzen'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

--> Recht: markierte
DECLARE @InfoSetupTyp NVARCHAR(255) = N''
SELECT @InfoSetupTyp = ISNULL(Ein_String, N'') FROM dbo.Einstellungen WHERE Ein_Schluessel = 'InfoSetupTyp'

IF @InfoSetupTyp = N'1'
BEGIN
    DECLARE @RfName NVARCHAR(65) = N'markierte'
    DECLARE @DisplayNameKey VARCHAR(255) = 'funktion_OP_AL_' + REPLACE(REPLACE(REPLACE(REPLACE(@RfName, ' ', '_'), '/', ''), '(', ''), ')', '')
    DECLARE @ParentSecurableFunktion NVARCHAR(255) = N'funktion_OP_Ausgleichlauf'
    DECLARE @CategorySecurable NVARCHAR(255) = N'kategorie_FunktionFirma'
    DECLARE @DisplayNameBasKey NVARCHAR(255) = N'Vesk.Rewe.Client.Modules.Startup.AccessControlResources'
    DECLARE @RfId SMALLINT
    DECLARE @SecurableID UNIQUEIDENTIFIER
    DECLARE @ResourceId UNIQUEIDENTIFIER
    DECLARE @ParentSecurableID UNIQUEIDENTIFIER
    DECLARE @CategoryID UNIQUEIDENTIFIER

    SELECT @SecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @DisplayNameKey

    IF @SecurableID IS NULL
    BEGIN
        SELECT @RfId = Rf_ID, @ResourceId = dbo.SYS_ConvertIntToUniqueidentifier(Rf_ID) FROM dbo.BRFunktion WHERE Rf_Name = @RfName

        IF @RfId IS NOT NULL
        BEGIN
            SELECT @ParentSecurableID = SYSt_Securable_Id FROM dbo.SYSt_Securable WHERE DisplayNameKey = @ParentSecurableFunktion
            SELECT @CategoryID = SYSt_SecurableCategory_Id FROM dbo.SYSt_SecurableCategory WHERE DisplayNameKey = @CategorySecurable
            SET @SecurableID = NEWID()

            INSERT INTO [dbo].[SYSt_Securable] (SYSt_Securable_Id, Parent_SYSt_Securable_Id, SYSt_SecurableCategory_Id, ResourceId, ValidPermissions, DisplayNameCustomValue, DisplayNameKey, DisplayNameBaseKey, SortId, DeleteFlag, Securable_Item)
            VALUES (@SecurableID, @ParentSecurableID, @CategoryID, @ResourceId, 2, NULL, @DisplayNameKey, @DisplayNameBasKey, @RfId, 0, NULL)
        END
    END

    IF @SecurableID IS NOT NULL
    BEGIN
        IF NOT EXISTS (SELECT 1 FROM dbo.SYSt_Permission p INNER JOIN dbo.SYSt_Principal pr ON pr.SYSt_Principal_Id = p.SYSt_Principal_Id WHERE p.SYSt_Securable_Id = @SecurableID AND pr.Tm_Id = 1)
           AND (SELECT COUNT_BIG(*) FROM dbo.SYSt_Principal WHERE Tm_Id = 1) = 1
        BEGIN
            INSERT INTO dbo.SYSt_Permission (SYSt_Permission_Id, SYSt_Principal_Id, Scope_SYSt_Securable_Id, SYSt_Securable_Id, Kind, Permissions, Description, RangeStart, RangeEnd, ValidFrom, ValidUntil, IsLockOutProtected)
            SELECT NEWID(), pr.SYSt_Principal_Id, NULL, @SecurableID, 2, 31, NULL, NULL, NULL, NULL, NULL, 0
            FROM dbo.SYSt_Principal pr
            WHERE pr.Tm_Id = 1
        END
    END
END
GO

----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52294] Rechte OP Ausgleichlauf im Berechtigungssystem Rewe
--- Team Rewe, 21.01.2026, 26.02 Build 03
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START [QEV-52377] E-Rechnung: abweichendes Leistungsdatum (BT-72 bis BT-74)
--- Team KOrg, 26.01.2026, 26.02 Build 03
----------------------------------------------------------------------------------------------------
IF dbo.ColumnExists('Rechnung_v4', 'LeistungsdatumAbweichend') = 0
BEGIN
    ALTER TABLE dbo.Rechnung_v4 ADD LeistungsdatumAbweichend DATETIME NULL

    EXEC sys.sp_addextendedproperty @name=N'MS_Description', @value=N'abweichendes Leistungsdatum, manuell erfasst', @level0type=N'SCHEMA', @level0name=N'dbo', @level1type=N'TABLE', @level1name=N'Rechnung_v4', @level2type=N'COLUMN', @level2name=N'LeistungsdatumAbweichend'
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52377] E-Rechnung: abweichendes Leistungsdatum (BT-72 bis BT-74)
--- Team KOrg, 26.01.2026, 26.02 Build 03
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START [QEV-52402] SEPA: Transaction-ID je Überweisung / Lastschrift
--- Team Rewe, 28.01.2026, 26.02 Build 03
----------------------------------------------------------------------------------------------------
IF dbo.ColumnExists('RE_ZaveSepa', 'TransactionsId') = 0
BEGIN
    ALTER TABLE [RE_ZaveSepa] ADD [TransactionsId] varchar(35) NULL

    EXECUTE sp_addextendedproperty N'MS_Description', N'Transaction-ID für Überweisungen und Lastschriften', N'SCHEMA', N'dbo', N'TABLE', N'RE_ZaveSepa', N'COLUMN', N'TransactionsId'

    EXEC [dbo].[SYSp_MetaColumn_Persist] 'RE_ZaveSepa', 'TransactionsId', N'Transaction-ID für Überweisungen und Lastschriften', 0, 0
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52402] SEPA: Transaction-ID je Überweisung / Lastschrift
--- Team Rewe, 28.01.2026, 26.02 Build 03
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START [QEV-52415] Bankverbindung: Kontoumsätze an Valmero Rapido senden
--- Team Rewe, 29.01.2026, 26.02 Build 03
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
--- Team Rewe, 29.01.2026, 26.02 Build 03
----------------------------------------------------------------------------------------------------
